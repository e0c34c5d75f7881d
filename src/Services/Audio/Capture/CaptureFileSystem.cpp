#include "Services/Audio/Capture/CaptureFileSystem.h"

#include "Services/Audio/Capture/PlatformError.h"
#include "Support/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace murmelo {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

thread_local int treeRemovalError = 0;

int removeEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    const int result = (type == FTW_DP) ? ::rmdir(path) : ::unlink(path);
    if (result != 0 && treeRemovalError == 0)
        treeRemovalError = errno;
    return 0; // keep going: remove as much as possible
}

} // namespace

bool CaptureFileSystem::exists(const QString &path)
{
    struct stat info { };
    return ::stat(native(path).constData(), &info) == 0;
}

bool CaptureFileSystem::isDirectory(const QString &path)
{
    struct stat info { };
    return ::lstat(native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CaptureFileSystem::isSymbolicLink(const QString &path)
{
    struct stat info { };
    return ::lstat(native(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool CaptureFileSystem::isRegularFile(const QString &path)
{
    struct stat info { };
    return ::lstat(native(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<qint64> CaptureFileSystem::fileSize(const QString &path)
{
    struct stat info { };
    if (::stat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_size);
}

std::optional<QDateTime> CaptureFileSystem::modificationTime(const QString &path)
{
    struct stat info { };
    if (::lstat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(
        qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
}

std::optional<qint64> CaptureFileSystem::availableBytes(const QString &path)
{
    QString probe = path;
    while (!probe.isEmpty() && !exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            break;
        probe = parent;
    }
    if (probe.isEmpty())
        probe = QStringLiteral("/");
    struct statvfs info { };
    if (::statvfs(native(probe).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

CaptureFileSystem::Outcome CaptureFileSystem::makePath(const QString &path, int mode)
{
    const QString clean = QDir::cleanPath(path);
    if (isDirectory(clean) || (exists(clean) && QFileInfo(clean).isDir()))
        return {};
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !exists(parent)) {
        if (auto made = makePath(parent, mode); !made)
            return made;
    }
    if (::mkdir(native(clean).constData(), mode_t(mode)) != 0 && errno != EEXIST)
        return tl::unexpected(platformError::lastPosix());
    if (!QFileInfo(clean).isDir())
        return tl::unexpected(platformError::posix(ENOTDIR));
    return {};
}

CaptureFileSystem::Outcome CaptureFileSystem::removeFile(const QString &path)
{
    if (::unlink(native(path).constData()) != 0)
        return tl::unexpected(platformError::lastPosix());
    return {};
}

CaptureFileSystem::Outcome CaptureFileSystem::moveReplacing(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        return tl::unexpected(platformError::lastPosix());
    syncDirectory(QFileInfo(to).path());
    return {};
}

CaptureFileSystem::Outcome CaptureFileSystem::removeTree(const QString &path)
{
    struct stat info { };
    if (::lstat(native(path).constData(), &info) != 0)
        return tl::unexpected(platformError::lastPosix());
    if (!S_ISDIR(info.st_mode))
        return tl::unexpected(platformError::posix(ENOTDIR));
    treeRemovalError = 0;
    if (::nftw(native(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        return tl::unexpected(platformError::lastPosix());
    if (treeRemovalError != 0)
        return tl::unexpected(platformError::posix(treeRemovalError));
    return {};
}

tl::expected<QStringList, UnderlyingError> CaptureFileSystem::listDirectory(
    const QString &path, HiddenEntries hidden)
{
    DIR *directory = ::opendir(native(path).constData());
    if (!directory)
        return tl::unexpected(platformError::lastPosix());
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const bool dots = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
        if (!dots && (entry->d_name[0] != '.' || hidden == HiddenEntries::include))
            names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        return tl::unexpected(platformError::posix(error));
    return names;
}

namespace {

UnderlyingError underlyingError(const RegularFile::OpenError &error, qint64 maxBytes = 0)
{
    switch (error.kind) {
    case RegularFile::OpenError::Kind::notRegularFile:
        return platformError::notRegularFile(error.mode);
    case RegularFile::OpenError::Kind::symbolicLink:
        return platformError::symbolicLink();
    case RegularFile::OpenError::Kind::tooLarge:
        return platformError::fileTooLarge(maxBytes);
    case RegularFile::OpenError::Kind::system:
        break;
    }
    return platformError::posix(error.error);
}

RegularFile::Links regularFileLinks(CaptureFileSystem::LinkPolicy links)
{
    return links == CaptureFileSystem::LinkPolicy::refuse ? RegularFile::Links::refuse
                                                          : RegularFile::Links::follow;
}

} // namespace

tl::expected<FileDescriptor, UnderlyingError> CaptureFileSystem::openRegularFile(
    const QString &path, int flags, LinkPolicy links, int mode)
{
    auto descriptor = RegularFile::open(path, flags, regularFileLinks(links), mode);
    if (!descriptor)
        return tl::unexpected(underlyingError(descriptor.error()));
    return std::move(*descriptor);
}

tl::expected<QByteArray, UnderlyingError> CaptureFileSystem::readWholeFile(
    const QString &path, qint64 maxBytes)
{
    auto data = RegularFile::readAll(path, maxBytes, RegularFile::Links::refuse);
    if (!data)
        return tl::unexpected(underlyingError(data.error(), maxBytes));
    return std::move(*data);
}

namespace {

template <typename Bytes, typename Transfer>
bool transferFully(int descriptor, Bytes *bytes, qint64 size, qint64 offset, Transfer transfer)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = transfer(descriptor, bytes + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool CaptureFileSystem::readFully(int descriptor, void *buffer, qint64 size, qint64 offset)
{
    return transferFully(descriptor, static_cast<char *>(buffer), size, offset, ::pread);
}

bool CaptureFileSystem::writeFully(int descriptor, const void *buffer, qint64 size, qint64 offset)
{
    return transferFully(descriptor, static_cast<const char *>(buffer), size, offset, ::pwrite);
}

CaptureFileSystem::Outcome CaptureFileSystem::createEmptyFile(const QString &path)
{
    const int descriptor = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno == EEXIST ? Outcome {} : tl::unexpected(platformError::lastPosix());
    ::close(descriptor);
    return {};
}

void CaptureFileSystem::syncDirectory(const QString &path)
{
    const int descriptor = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace murmelo
