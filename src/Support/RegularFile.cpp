#include "Support/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo::RegularFile {

namespace {

OpenError systemError(int error)
{
    return OpenError {OpenError::Kind::system, error, 0};
}

// Why an opening failed, when what is at the path explains it better than errno
// (EISDIR, ELOOP, ENXIO for a FIFO opened to write without a reader).
OpenError openingError(const QByteArray &name, int error, Links links)
{
    struct stat info { };
    if (::lstat(name.constData(), &info) != 0)
        return systemError(error);
    if (S_ISLNK(info.st_mode) && links == Links::refuse)
        return OpenError {OpenError::Kind::symbolicLink, error, info.st_mode};
    if (!S_ISLNK(info.st_mode) && !S_ISREG(info.st_mode))
        return OpenError {OpenError::Kind::notRegularFile, error, info.st_mode};
    return systemError(error);
}

} // namespace

tl::expected<FileDescriptor, OpenError> open(const QString &path, int flags, Links links, int mode)
{
    const QByteArray name = QFile::encodeName(path);
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    int handle;
    do {
        handle = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC, mode_t(mode));
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return tl::unexpected(openingError(name, errno, links));
    FileDescriptor descriptor(handle);
    struct stat info { };
    if (::fstat(descriptor.get(), &info) != 0)
        return tl::unexpected(systemError(errno));
    if (!S_ISREG(info.st_mode))
        return tl::unexpected(OpenError {OpenError::Kind::notRegularFile, 0, info.st_mode});
    const int status = ::fcntl(descriptor.get(), F_GETFL);
    if (status < 0 || ::fcntl(descriptor.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return tl::unexpected(systemError(errno));
    return descriptor;
}

tl::expected<QByteArray, OpenError> readAll(const QString &path, qint64 maxBytes, Links links)
{
    auto descriptor = open(path, O_RDONLY, links);
    if (!descriptor)
        return tl::unexpected(descriptor.error());
    const OpenError tooLarge {OpenError::Kind::tooLarge, EFBIG, 0};
    struct stat info { };
    if (::fstat(descriptor->get(), &info) != 0)
        return tl::unexpected(systemError(errno));
    if (qint64(info.st_size) > maxBytes)
        return tl::unexpected(tooLarge);
    QByteArray data;
    data.reserve(qsizetype(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(descriptor->get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return tl::unexpected(systemError(errno));
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (qint64(data.size()) + n > maxBytes)
            return tl::unexpected(tooLarge);
        data.append(chunk, n);
    }
    return data;
}

} // namespace murmelo::RegularFile
