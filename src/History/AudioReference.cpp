#include "History/AudioReference.h"

#include "Support/AppPaths.h"

#include <QFileInfo>

namespace murmelo {

namespace {

const QString archiveFileName = QStringLiteral("archive.wav");

// A single path component that stays inside its folder.
bool isContainedName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

std::optional<QString> nameAfter(const std::optional<QString> &reference, const QString &prefix)
{
    if (!reference || !reference->startsWith(prefix))
        return std::nullopt;
    const QString name = reference->mid(prefix.size());
    if (!isContainedName(name))
        return std::nullopt;
    return name;
}

std::optional<QString> ownedLocation(const QString &reference)
{
    if (const auto name = AudioReference::fileName(reference))
        return AppPaths::importedFilesDirectory() + QLatin1Char('/') + *name;
    if (const auto name = AudioReference::sessionName(reference)) {
        const QString path
            = AppPaths::recordingsDirectory() + QLatin1Char('/') + *name + QLatin1Char('/') + archiveFileName;
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> AudioReference::sessionReference(const QString &archivePath)
{
    const QFileInfo info(archivePath);
    if (info.fileName() != archiveFileName)
        return std::nullopt;
    return sessionPrefix() + QFileInfo(info.path()).fileName();
}

std::optional<QString> AudioReference::fileName(const std::optional<QString> &reference)
{
    return nameAfter(reference, filePrefix());
}

std::optional<QString> AudioReference::sessionName(const std::optional<QString> &reference)
{
    return nameAfter(reference, sessionPrefix());
}

QString AudioReference::kindName(const std::optional<QString> &reference)
{
    if (!reference)
        return QStringLiteral("none");
    if (reference->startsWith(sessionPrefix()))
        return QStringLiteral("session");
    if (reference->startsWith(filePrefix()))
        return QStringLiteral("file");
    return QStringLiteral("legacy");
}

std::optional<QString> AudioReference::resolvedLocation(const QString &reference)
{
    if (reference.startsWith(QLatin1Char('/')))
        return reference;
    return ownedLocation(reference);
}

std::optional<QString> AudioReference::removableLocation(const QString &reference)
{
    return ownedLocation(reference);
}

} // namespace murmelo
