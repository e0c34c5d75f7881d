#include "History/HistoryFileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool restrictTo(const QString &path, mode_t type, mode_t mode)
{
    struct stat status { };
    if (::stat(native(path).constData(), &status) != 0 || (status.st_mode & S_IFMT) != type)
        return false;
    if ((status.st_mode & 07777) == mode)
        return true;
    return ::chmod(native(path).constData(), mode) == 0;
}

} // namespace

void HistoryFileModes::createPrivateFileIfMissing(const QString &path)
{
    // O_EXCL: a file that appeared meanwhile (or a link) is left to SQLite as it is.
    const int descriptor
        = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor >= 0)
        ::close(descriptor);
}

bool HistoryFileModes::restrictFile(const QString &path)
{
    return restrictTo(path, S_IFREG, 0600);
}

bool HistoryFileModes::restrictFolder(const QString &path)
{
    return restrictTo(path, S_IFDIR, 0700);
}

bool HistoryFileModes::createPrivateFolder(const QString &path)
{
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent))
        return false;
    // Also narrows a folder left by an earlier version.
    restrictFolder(parent);
    if (::mkdir(native(path).constData(), 0700) != 0)
        return false;
    // The process's umask can only have narrowed it further; make it exact.
    return restrictFolder(path);
}

} // namespace murmelo
