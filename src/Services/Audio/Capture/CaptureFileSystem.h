#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <tl/expected.hpp>

namespace murmelo {

// The file operations of the capture files, with errno-based errors. None of them
// follows a symbolic link where it would change or delete what the link points to.
class CaptureFileSystem {
public:
    using Outcome = tl::expected<void, UnderlyingError>;

    // Something is at the path (links followed, like a plain existence test).
    static bool exists(const QString &path);
    // A real directory, not a link to one.
    static bool isDirectory(const QString &path);
    static bool isSymbolicLink(const QString &path);
    static std::optional<qint64> fileSize(const QString &path);
    static std::optional<QDateTime> modificationTime(const QString &path);
    // Bytes available to the user on the volume holding the path (or its nearest
    // existing parent).
    static std::optional<qint64> availableBytes(const QString &path);

    // Creates the folder and every missing parent; new folders get `mode`.
    static Outcome makePath(const QString &path, int mode = 0700);
    static Outcome removeFile(const QString &path);
    // rename(2): replaces an existing file at the destination in one step.
    static Outcome moveReplacing(const QString &from, const QString &to);
    // Removes a directory tree without following links inside it; a link or a
    // plain file at the top is refused.
    static Outcome removeTree(const QString &path);
    // Names in listing order, hidden entries (leading dot) left out.
    static tl::expected<QStringList, UnderlyingError> listDirectory(const QString &path);
    static tl::expected<QByteArray, UnderlyingError> readWholeFile(const QString &path);
    // Creates an empty file unless something is there already.
    static Outcome createEmptyFile(const QString &path);
    static void syncDirectory(const QString &path);
};

} // namespace murmelo
