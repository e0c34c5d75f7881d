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

// An errno value with the system's description.
UnderlyingError posix(int code);
// errno as it is now.
UnderlyingError lastPosix();
UnderlyingError audioFile(int code, const QString &description);
UnderlyingError cancellation();
bool isCancellation(const UnderlyingError &error);
// A path that a stored record names but that must not be followed.
UnderlyingError refusedPath(const QString &description);

} // namespace platformError

} // namespace murmelo
