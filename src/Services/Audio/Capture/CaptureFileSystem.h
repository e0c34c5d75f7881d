#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Support/FileDescriptor.h"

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

    enum class LinkPolicy { follow, refuse };
    // A manifest is a few kilobytes; this leaves room for very long sessions while
    // keeping a link to an endless device from filling memory.
    static constexpr qint64 maxManifestBytes = 16 * 1024 * 1024;

    // Opens a file that was not just created by us and must be a regular one: the
    // open never waits (a FIFO would block it until some writer appears) and
    // anything but a regular file is refused with PathRefusal::notRegularFile.
    // `flags` are open(2) flags such as O_RDONLY or O_RDWR | O_CREAT | O_TRUNC; the
    // descriptor is blocking again when returned. With LinkPolicy::refuse a link at
    // the path gives PathRefusal::symbolicLink.
    static tl::expected<FileDescriptor, UnderlyingError> openRegularFile(
        const QString &path, int flags, LinkPolicy links, int mode = 0600);

    // Something is at the path (links followed, like a plain existence test).
    static bool exists(const QString &path);
    // A real directory, not a link to one.
    static bool isDirectory(const QString &path);
    static bool isSymbolicLink(const QString &path);
    // A regular file, not a link to one.
    static bool isRegularFile(const QString &path);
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
    enum class HiddenEntries { skip, include };
    // Names in listing order; hidden entries (leading dot) are left out unless asked
    // for. "." and ".." never appear.
    static tl::expected<QStringList, UnderlyingError> listDirectory(
        const QString &path, HiddenEntries hidden = HiddenEntries::skip);
    // A whole file of our own, such as a manifest: links are refused, so are special
    // files and files larger than `maxBytes` (PathRefusal::tooLarge).
    static tl::expected<QByteArray, UnderlyingError> readWholeFile(
        const QString &path, qint64 maxBytes = maxManifestBytes);
    // pread(2) / pwrite(2) at `offset` until all `size` bytes are done; false on an
    // error (errno tells which) or, for reading, an early end of the file.
    static bool readFully(int descriptor, void *buffer, qint64 size, qint64 offset);
    static bool writeFully(int descriptor, const void *buffer, qint64 size, qint64 offset);
    // Creates an empty file unless something is there already.
    static Outcome createEmptyFile(const QString &path);
    static void syncDirectory(const QString &path);
};

} // namespace murmelo
