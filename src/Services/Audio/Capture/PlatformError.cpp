#include "Services/Audio/Capture/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

namespace {

UnderlyingError pathError(PathRefusal refusal, const QString &description)
{
    return {QString::fromLatin1(pathDomain), qint64(refusal), description};
}

QString fileKind(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return QStringLiteral("a named pipe");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFDIR:
        return QStringLiteral("a folder");
    default:
        return QStringLiteral("of a special kind");
    }
}

} // namespace

UnderlyingError refusedPath(const QString &description)
{
    return pathError(PathRefusal::refused, description);
}

UnderlyingError notRegularFile(unsigned mode)
{
    return pathError(PathRefusal::notRegularFile,
        QStringLiteral("The file is %1, not a regular file; it was not opened.").arg(fileKind(mode)));
}

UnderlyingError fileTooLarge(qint64 limitBytes)
{
    return pathError(PathRefusal::tooLarge,
        QStringLiteral("The file is larger than the %1 MB this reader takes.")
            .arg(limitBytes / (1024 * 1024)));
}

UnderlyingError symbolicLink()
{
    return pathError(PathRefusal::symbolicLink,
        QStringLiteral("The file is a symbolic link; links are not followed here."));
}

bool isPathRefusal(const UnderlyingError &error, PathRefusal refusal)
{
    return error.domain == QLatin1String(pathDomain) && error.code == qint64(refusal);
}

} // namespace murmelo::platformError
