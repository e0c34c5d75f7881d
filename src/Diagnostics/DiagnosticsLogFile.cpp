#include "Diagnostics/DiagnosticsLogFile.h"

#include "Support/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

tl::expected<int, DiagnosticsLogFile::OpenError> DiagnosticsLogFile::openForAppend(const QString &path)
{
    auto descriptor = RegularFile::open(path, O_WRONLY | O_CREAT | O_APPEND, RegularFile::Links::refuse);
    if (descriptor)
        return descriptor->release();
    using Kind = RegularFile::OpenError::Kind;
    const Kind kind = descriptor.error().kind;
    return tl::unexpected(kind == Kind::notRegularFile || kind == Kind::symbolicLink
            ? OpenError::notARegularFile
            : OpenError::unavailable);
}

std::optional<QByteArray> DiagnosticsLogFile::readAll(const QString &path, qint64 maxBytes)
{
    auto descriptor = RegularFile::open(path, O_RDONLY, RegularFile::Links::refuse);
    if (!descriptor)
        return std::nullopt;
    const int handle = descriptor->get();
    struct stat info { };
    if (::fstat(handle, &info) != 0)
        return std::nullopt;
    const qint64 start = std::max<qint64>(0, qint64(info.st_size) - maxBytes);
    if (start > 0 && ::lseek(handle, off_t(start - 1), SEEK_SET) < 0)
        return std::nullopt;
    // One byte before the window tells whether its first line is whole. A file that
    // grows meanwhile is read as it was: the writes after the look are not waited for.
    const qint64 wanted = qint64(info.st_size) - start + (start > 0 ? 1 : 0);
    QByteArray data(wanted, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < wanted) {
        const ssize_t n = ::read(handle, data.data() + filled, size_t(wanted - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    data.truncate(filled);
    if (start > 0) {
        const qsizetype lineStart = data.indexOf('\n');
        data = lineStart < 0 ? QByteArray() : data.mid(lineStart + 1);
    }
    return data;
}

} // namespace murmelo
