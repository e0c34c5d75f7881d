#include "Services/Audio/Capture/PlatformError.h"

#include <cerrno>
#include <cstring>

namespace murmelo::platformError {

UnderlyingError posix(int code)
{
    return {QString::fromLatin1(posixDomain), code, QString::fromLocal8Bit(std::strerror(code))};
}

UnderlyingError lastPosix()
{
    return posix(errno);
}

UnderlyingError audioFile(int code, const QString &description)
{
    return {QString::fromLatin1(audioFileDomain), code, description};
}

UnderlyingError cancellation()
{
    return {QString::fromLatin1(cancellationDomain), 1, QStringLiteral("The operation was cancelled.")};
}

bool isCancellation(const UnderlyingError &error)
{
    return error.domain == QLatin1String(cancellationDomain);
}

UnderlyingError refusedPath(const QString &description)
{
    return {QString::fromLatin1(pathDomain), 1, description};
}

} // namespace murmelo::platformError
