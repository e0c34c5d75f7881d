#include "Support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace murmelo {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

Result<void, AtomicWriteFailure> writeFileAtomically(const QString &path, const QByteArray &data,
                                                     const AtomicWriteOptions &options)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString temporary = folder + QLatin1Char('/') + QLatin1Char('.') + info.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);

    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(AtomicWriteFailure::cannotCreate, QStringLiteral("The file could not be saved."),
                    QStringLiteral("create temporary file: %1").arg(systemError()));

    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = systemError();
            ::close(fd);
            ::unlink(temporaryName.constData());
            return fail(AtomicWriteFailure::cannotWrite, QStringLiteral("The file could not be saved."),
                        QStringLiteral("write: %1").arg(reason));
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const QString reason = systemError();
        ::close(fd);
        ::unlink(temporaryName.constData());
        return fail(AtomicWriteFailure::cannotSync, QStringLiteral("The file could not be saved."),
                    QStringLiteral("fsync: %1").arg(reason));
    }
    ::close(fd);
    QFile::setPermissions(temporary, options.permissions);

    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = systemError();
        ::unlink(temporaryName.constData());
        return fail(AtomicWriteFailure::cannotReplace, QStringLiteral("The file could not be saved."),
                    QStringLiteral("rename: %1").arg(reason));
    }
    syncFolder(folder);
    return {};
}

} // namespace murmelo
