#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QString>

namespace murmelo {

// The capture files pass errors of the file system, the audio file library, the
// manifest decoder and cancellation on as UnderlyingError values: a domain, a code
// and the description a user or a log line may show.
namespace platformError {

inline constexpr char posixDomain[] = "posix";
inline constexpr char audioFileDomain[] = "sndfile";
inline constexpr char manifestDomain[] = "murmelo.manifest";
inline constexpr char pathDomain[] = "murmelo.path";
inline constexpr char cancellationDomain[] = "murmelo.cancelled";

// Codes of the path domain.
enum class PathRefusal : int {
    // A stored path that must not be followed.
    refused = 1,
    // Something other than a regular file (a FIFO, a device, a socket, a folder).
    notRegularFile = 2,
    // A file larger than what the reader takes.
    tooLarge = 3,
    // A symbolic link where only a file of our own belongs.
    symbolicLink = 4,
};

// An errno value with the system's description.
UnderlyingError posix(int code);
// errno as it is now.
UnderlyingError lastPosix();
UnderlyingError audioFile(int code, const QString &description);
UnderlyingError cancellation();
bool isCancellation(const UnderlyingError &error);
// A path that a stored record names but that must not be followed.
UnderlyingError refusedPath(const QString &description);
// The file at a path, opened, is not a regular file; `mode` is its st_mode.
UnderlyingError notRegularFile(unsigned mode);
UnderlyingError fileTooLarge(qint64 limitBytes);
UnderlyingError symbolicLink();
bool isPathRefusal(const UnderlyingError &error, PathRefusal refusal);

} // namespace platformError

} // namespace murmelo
