#include "Support/InstalledAppScanner.h"

#include "Platform/DesktopEntryIndex.h"

#include <QCollator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace murmelo {

namespace {

bool isListed(const DesktopEntry &entry, const QStringList &currentDesktops)
{
    return entry.isApplication() && !entry.hidden && !entry.noDisplay && entry.isShownIn(currentDesktops)
        && entry.isTryExecSatisfied();
}

} // namespace

InstalledAppScanner::ScanOptions InstalledAppScanner::ScanOptions::current()
{
    return ScanOptions {DesktopEntryIndex::applicationFolders(), DesktopEntry::currentLocale(),
        DesktopEntry::currentDesktops()};
}

QList<InstalledAppScanner::InstalledApp> InstalledAppScanner::scanInstalledApps()
{
    return scanInstalledApps(ScanOptions::current());
}

QList<InstalledAppScanner::InstalledApp> InstalledAppScanner::scanInstalledApps(const ScanOptions &options)
{
    QList<InstalledApp> apps;
    QSet<QString> taken;
    for (const DesktopEntry &entry : DesktopEntryIndex::scan(options.folders, options.locale)) {
        const QString identifier = entry.id.toLower();
        if (identifier.isEmpty() || taken.contains(identifier))
            continue;
        if (identifier.contains(QLatin1String("murmelo")) || isExcludedSystemBundle(identifier))
            continue;
        // A hidden or invisible entry still shadows the same id in later folders.
        taken.insert(identifier);
        if (!isListed(entry, options.currentDesktops))
            continue;
        const QString name = entry.name.value_or(QFileInfo(entry.path).completeBaseName());
        apps.append(InstalledApp {entry.id, name, entry.id, entry.path});
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(),
        [&](const InstalledApp &a, const InstalledApp &b) { return collator.compare(a.name, b.name) < 0; });
    return apps;
}

QList<InstalledAppScanner::InstalledApp> InstalledAppScanner::search(
    const QList<InstalledApp> &apps, const QString &query)
{
    const QString needle = query.toLower().trimmed();
    if (needle.isEmpty())
        return {};
    QList<InstalledApp> matches;
    for (const InstalledApp &app : apps) {
        if (app.name.toLower().contains(needle) || app.bundleID.toLower().contains(needle))
            matches.append(app);
    }
    return matches;
}

bool InstalledAppScanner::isExcludedSystemBundle(const QString &lowercasedBundleIdentifier)
{
    static const QStringList prefixes {
        QStringLiteral("com.apple.systempreferences"),
        QStringLiteral("com.apple.finder"),
        QStringLiteral("com.apple.installer"),
        QStringLiteral("com.apple.dt."),
        QStringLiteral("com.apple.airport"),
        QStringLiteral("com.apple.bootcamp"),
        QStringLiteral("com.apple.diskutility"),
        QStringLiteral("com.apple.grapher"),
        QStringLiteral("com.apple.keyboardsetupassistant"),
        QStringLiteral("com.apple.migration"),
        QStringLiteral("com.apple.screensharing"),
        QStringLiteral("com.apple.systemtransfer"),
        QStringLiteral("com.apple.bluetooth"),
        QStringLiteral("com.apple.audio."),
    };
    return std::any_of(prefixes.begin(), prefixes.end(),
        [&](const QString &prefix) { return lowercasedBundleIdentifier.startsWith(prefix); });
}

} // namespace murmelo
