#pragma once

#include <QString>
#include <QUuid>

namespace murmelo {

// The store's own refusals. The description is the same for every payload.
struct MeetingArtifactStoreError {
    enum class Kind { meetingAlreadyExists, unknownMeeting, invalidRelativePath };

    Kind kind = Kind::unknownMeeting;
    // meetingAlreadyExists, unknownMeeting.
    QUuid meetingID;
    // invalidRelativePath: the path or name as the caller gave it, or the last
    // component of the location that failed after link resolution.
    QString path;

    static MeetingArtifactStoreError meetingAlreadyExists(const QUuid &id)
    {
        return {Kind::meetingAlreadyExists, id, {}};
    }
    static MeetingArtifactStoreError unknownMeeting(const QUuid &id)
    {
        return {Kind::unknownMeeting, id, {}};
    }
    static MeetingArtifactStoreError invalidRelativePath(const QString &path)
    {
        return {Kind::invalidRelativePath, {}, path};
    }

    QString localizedDescription() const;
    bool operator==(const MeetingArtifactStoreError &) const = default;
};

} // namespace murmelo
