#include "Platform/DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace murmelo {

namespace {

QString desktopFileId(const QString &folder, const QString &filePath)
{
    QString relative = QDir(folder).relativeFilePath(filePath);
    relative.chop(int(qstrlen(".desktop")));
    return relative.replace(QLatin1Char('/'), QLatin1Char('-'));
}

QString lastComponent(const QString &id)
{
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? id.mid(dot + 1) : id;
}

// Lists a folder's directories (itself included) so that a change anywhere in the
// tree can be noticed by modification time.
QStringList directoryTree(const QString &folder)
{
    QStringList result;
    if (!QFileInfo(folder).isDir())
        return result;
    result.append(folder);
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        result.append(it.next());
    return result;
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex()
    : DesktopEntryIndex(Options {})
{
}

DesktopEntryIndex::DesktopEntryIndex(Options options)
    : m_options(std::move(options))
{
}

QStringList DesktopEntryIndex::applicationFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString &flatpak : {dataHome + QStringLiteral("/flatpak/exports/share"),
             QStringLiteral("/var/lib/flatpak/exports/share")}) {
        if (!dataDirs.contains(flatpak) && !dataDirs.contains(flatpak + QLatin1Char('/')))
            dataDirs.append(flatpak);
    }

    QStringList folders {QDir::cleanPath(dataHome + QStringLiteral("/applications"))};
    for (const QString &dir : dataDirs) {
        const QString folder = QDir::cleanPath(dir + QStringLiteral("/applications"));
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QList<DesktopEntry> DesktopEntryIndex::scan(const QStringList &folders, const QString &locale)
{
    QList<DesktopEntry> entries;
    for (const QString &folder : folders) {
        if (!QFileInfo(folder).isDir())
            continue;
        QStringList files;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            files.append(it.next());
        // Directory listings come in no particular order; sort for stable results.
        files.sort();
        for (const QString &file : files) {
            if (auto entry = DesktopEntry::read(file, desktopFileId(folder, file), locale))
                entries.append(std::move(*entry));
        }
    }
    return entries;
}

QList<QPair<QString, QDateTime>> DesktopEntryIndex::folderStamps() const
{
    QList<QPair<QString, QDateTime>> stamps;
    for (const QString &folder : m_options.folders) {
        for (const QString &dir : directoryTree(folder))
            stamps.append({dir, QFileInfo(dir).lastModified()});
    }
    return stamps;
}

void DesktopEntryIndex::refreshIfChanged()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_loaded && now - m_lastCheck < m_options.recheckInterval)
        return;
    m_lastCheck = now;
    auto stamps = folderStamps();
    if (m_loaded && stamps == m_stamps)
        return;

    m_entries.clear();
    QSet<QString> taken;
    for (DesktopEntry &entry : scan(m_options.folders, m_options.locale)) {
        if (taken.contains(entry.id))
            continue;
        taken.insert(entry.id);
        if (!entry.hidden && entry.isApplication())
            m_entries.append(std::move(entry));
    }
    m_stamps = std::move(stamps);
    m_loaded = true;
}

std::optional<DesktopEntry> DesktopEntryIndex::entry(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    refreshIfChanged();
    for (const DesktopEntry &candidate : std::as_const(m_entries)) {
        if (candidate.id.compare(id, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForWindow(const DesktopWindow &window)
{
    QMutexLocker lock(&m_mutex);
    refreshIfChanged();

    // Each test in turn over all entries; the first entry that passes wins, an
    // entry shown in menus before one that is not.
    const auto firstMatch = [&](auto &&test) -> std::optional<DesktopEntry> {
        const DesktopEntry *fallback = nullptr;
        for (const DesktopEntry &candidate : std::as_const(m_entries)) {
            if (!test(candidate))
                continue;
            if (!candidate.noDisplay)
                return candidate;
            if (!fallback)
                fallback = &candidate;
        }
        return fallback ? std::optional<DesktopEntry>(*fallback) : std::nullopt;
    };

    QString applicationId = window.applicationId.value_or(QString());
    if (applicationId.endsWith(QLatin1String(".desktop")))
        applicationId.chop(int(qstrlen(".desktop")));
    QStringList classes;
    for (const QString &part : {window.wmClassName, window.wmClassInstance}) {
        if (!part.isEmpty() && !classes.contains(part))
            classes.append(part);
    }

    if (!applicationId.isEmpty()) {
        if (auto found = firstMatch(
                [&](const DesktopEntry &e) { return e.id.compare(applicationId, Qt::CaseInsensitive) == 0; }))
            return found;
    }
    for (const QString &part : classes) {
        if (auto found = firstMatch([&](const DesktopEntry &e) { return e.startupWMClass == part; }))
            return found;
    }
    for (const QString &part : classes) {
        if (auto found = firstMatch([&](const DesktopEntry &e) {
                return e.startupWMClass.compare(part, Qt::CaseInsensitive) == 0;
            }))
            return found;
    }
    for (const QString &part : classes) {
        if (auto found
            = firstMatch([&](const DesktopEntry &e) { return e.id.compare(part, Qt::CaseInsensitive) == 0; }))
            return found;
    }
    for (const QString &part : classes) {
        if (auto found = firstMatch([&](const DesktopEntry &e) {
                return e.id.contains(QLatin1Char('.'))
                    && lastComponent(e.id).compare(part, Qt::CaseInsensitive) == 0;
            }))
            return found;
    }
    if (!window.wmClassInstance.isEmpty()) {
        if (auto found = firstMatch([&](const DesktopEntry &e) {
                return e.executableName().compare(window.wmClassInstance, Qt::CaseInsensitive) == 0;
            }))
            return found;
    }
    return std::nullopt;
}

} // namespace murmelo
