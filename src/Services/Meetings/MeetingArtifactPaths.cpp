#include "Services/Meetings/MeetingArtifactPaths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace murmelo::MeetingArtifactPaths {

namespace {

QString lastComponent(const QString &path)
{
    const QString clean = standardise(path);
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString &path)
{
    const QString clean = standardise(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return clean.left(slash);
}

std::optional<QString> realPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

MeetingArtifactStoreError invalid(const QString &path)
{
    return MeetingArtifactStoreError::invalidRelativePath(path);
}

} // namespace

QString standardise(const QString &path)
{
    return QDir::cleanPath(path);
}

QString resolveLinks(const QString &path)
{
    QString existing = standardise(path);
    QStringList rest;
    while (true) {
        if (auto resolved = realPath(existing)) {
            QString result = *resolved;
            for (auto it = rest.crbegin(); it != rest.crend(); ++it)
                result += (result.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + *it;
            return standardise(result);
        }
        const QString parent = parentOf(existing);
        if (parent == existing)
            return standardise(path);
        rest.append(lastComponent(existing));
        existing = parent;
    }
}

bool exists(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isSymbolicLink(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isDirectory(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

MeetingArtifactResult<void> ensureInside(
    const QString &path, const QString &folder, const QString &reportedPath)
{
    const QString base = standardise(folder);
    if (path == base || path.startsWith(base + QLatin1Char('/')))
        return {};
    return tl::unexpected(invalid(reportedPath));
}

MeetingArtifactResult<QString> resolveRelativePath(const QString &relativePath, const QString &meetingFolder)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return tl::unexpected(invalid(relativePath));
    for (const QString &piece : relativePath.split(QLatin1Char('/'))) {
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            return tl::unexpected(invalid(relativePath));
    }
    const QString folder = standardise(meetingFolder);
    const QString joined = standardise(folder + QLatin1Char('/') + relativePath);
    if (!joined.startsWith(folder + QLatin1Char('/')))
        return tl::unexpected(invalid(relativePath));
    return joined;
}

MeetingArtifactResult<void> validateResolvedLocation(const QString &path, const QString &folder)
{
    return ensureInside(resolveLinks(path), folder, lastComponent(path));
}

MeetingArtifactResult<void> validateResolvedParent(const QString &path, const QString &folder)
{
    return ensureInside(resolveLinks(parentOf(path)), folder, lastComponent(path));
}

MeetingArtifactResult<void> validateNearestExistingAncestor(const QString &path, const QString &folder)
{
    const QString meetingFolder = standardise(folder);
    QString current = parentOf(path);
    while (!exists(current) && current != meetingFolder && parentOf(current) != current)
        current = parentOf(current);
    return validateResolvedLocation(current, folder);
}

MeetingArtifactResult<void> makeDirectories(const QString &path)
{
    const QString clean = standardise(path);
    if (isDirectory(clean))
        return {};
    const QString parent = parentOf(clean);
    if (parent != clean) {
        if (auto made = makeDirectories(parent); !made)
            return made;
    }
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0 || (errno == EEXIST && isDirectory(clean)))
        return {};
    return tl::unexpected(MeetingFileError::fromErrno(QStringLiteral("create folder"), clean, errno));
}

} // namespace murmelo::MeetingArtifactPaths
