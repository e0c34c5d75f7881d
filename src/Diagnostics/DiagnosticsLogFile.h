#pragma once

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// The files of the diagnostics logs, used only when they are regular files: a FIFO,
// a device, a socket, a folder or a symbolic link at a log's path is refused, never
// waited on, written into or followed.
class DiagnosticsLogFile {
public:
    enum class OpenError {
        // Something other than a regular file is at the path.
        notARegularFile,
        // The file cannot be created or opened (a missing folder, no permission, …).
        unavailable,
    };

    // A descriptor open for appending (created owner-only when missing) that the
    // caller closes; writes to it block as writes to a regular file do.
    static tl::expected<int, OpenError> openForAppend(const QString &path);

    // The file's content; of a file larger than `maxBytes`, the lines that begin in
    // its last `maxBytes` bytes. Nothing when it is missing, unreadable or not a
    // regular file.
    static std::optional<QByteArray> readAll(const QString &path, qint64 maxBytes);
};

} // namespace murmelo
