#include "Services/Meetings/MeetingArtifactFailure.h"

#include <cstring>

namespace murmelo {

QString MeetingArtifactStoreError::localizedDescription() const
{
    switch (kind) {
    case Kind::meetingAlreadyExists:
        return QStringLiteral("Meeting already exists.");
    case Kind::unknownMeeting:
        return QStringLiteral("Meeting does not exist.");
    case Kind::invalidRelativePath:
        return QStringLiteral("Meeting artifact paths must stay inside the meeting directory.");
    }
    return {};
}

MeetingFileError MeetingFileError::fromErrno(const QString &operation, const QString &path, int code)
{
    return {operation, path, code,
        QStringLiteral("Could not %1 \"%2\": %3")
            .arg(operation, path, QString::fromLocal8Bit(std::strerror(code)))};
}

QString MeetingArtifactFailure::localizedDescription() const
{
    if (const auto *store = storeError())
        return store->localizedDescription();
    if (const auto *file = fileError())
        return file->localizedDescription();
    return std::get<DecodingError>(error).message;
}

} // namespace murmelo
