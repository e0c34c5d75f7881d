#include "Diagnostics/DiagnosticsLogFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

namespace {

bool isSomethingElse(const QByteArray &name)
{
    struct stat info { };
    return ::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Opening without blocking (a FIFO without a reader would wait for one for ever) and
// without following a link; the caller then checks what it opened.
int openUnblocked(const QByteArray &name, int flags)
{
    int handle;
    do {
        handle = ::open(name.constData(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

bool isRegularFile(int handle, struct stat &info)
{
    return ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

tl::expected<int, DiagnosticsLogFile::OpenError> DiagnosticsLogFile::openForAppend(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int handle = openUnblocked(name, O_WRONLY | O_CREAT | O_APPEND);
    if (handle < 0)
        return tl::unexpected(isSomethingElse(name) ? OpenError::notARegularFile : OpenError::unavailable);
    struct stat info { };
    if (!isRegularFile(handle, info)) {
        ::close(handle);
        return tl::unexpected(OpenError::notARegularFile);
    }
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(handle);
        return tl::unexpected(OpenError::unavailable);
    }
    return handle;
}

std::optional<QByteArray> DiagnosticsLogFile::readAll(const QString &path, qint64 maxBytes)
{
    const int handle = openUnblocked(QFile::encodeName(path), O_RDONLY);
    if (handle < 0)
        return std::nullopt;
    struct stat info { };
    if (!isRegularFile(handle, info)) {
        ::close(handle);
        return std::nullopt;
    }
    const qint64 start = std::max<qint64>(0, qint64(info.st_size) - maxBytes);
    if (start > 0 && ::lseek(handle, off_t(start - 1), SEEK_SET) < 0) {
        ::close(handle);
        return std::nullopt;
    }
    // One byte before the window tells whether its first line is whole. A file that
    // grows meanwhile is read as it was: the writes after the look are not waited for.
    const qint64 wanted = qint64(info.st_size) - start + (start > 0 ? 1 : 0);
    QByteArray data(wanted, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < wanted) {
        const ssize_t n = ::read(handle, data.data() + filled, size_t(wanted - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(handle);
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(handle);
    data.truncate(filled);
    if (start > 0) {
        const qsizetype lineStart = data.indexOf('\n');
        data = lineStart < 0 ? QByteArray() : data.mid(lineStart + 1);
    }
    return data;
}

} // namespace murmelo
