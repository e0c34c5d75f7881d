#pragma once

#include <QString>

namespace murmelo {

// A file-system failure met by the meeting store, passed to the caller as it came.
struct MeetingFileError {
    // What was being done ("read", "write", "create folder", "list", "remove", "rename").
    QString operation;
    // The file or folder concerned; paths hold no transcript text.
    QString path;
    // errno, or 0 when the failure carries none.
    int code = 0;
    QString description;

    static MeetingFileError fromErrno(const QString &operation, const QString &path, int code);

    QString localizedDescription() const { return description; }
    bool operator==(const MeetingFileError &) const = default;
};

} // namespace murmelo
