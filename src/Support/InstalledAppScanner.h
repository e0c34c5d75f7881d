#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace murmelo {

// The applications installed for this user, from the desktop entries of the XDG
// applications folders, named and sorted for display, and a search over them.
// Holds no state; a scan reads every entry, so callers run it off the GUI thread
// and keep the list.
class InstalledAppScanner {
public:
    struct InstalledApp {
        // The desktop entry id without ".desktop", as the entry's file name gives it.
        QString id;
        QString name;
        QString bundleID;
        // The desktop entry file.
        QString path;

        // Equal by identifier, ignoring letter case; names and paths do not count.
        bool operator==(const InstalledApp &other) const
        {
            return bundleID.compare(other.bundleID, Qt::CaseInsensitive) == 0;
        }
    };

    struct ScanOptions {
        // Most important first: an entry shadows later entries with the same id.
        QStringList folders;
        QString locale;
        QStringList currentDesktops;

        // The XDG applications folders, locale and desktops of this session.
        static ScanOptions current();
    };

    static QList<InstalledApp> scanInstalledApps();
    static QList<InstalledApp> scanInstalledApps(const ScanOptions &options);
    // Entries whose name, else identifier, contains the trimmed query, ignoring
    // case, in input order; an empty query gives nothing.
    static QList<InstalledApp> search(const QList<InstalledApp> &apps, const QString &query);
    // True for identifiers of the other platform's system applications.
    static bool isExcludedSystemBundle(const QString &lowercasedBundleIdentifier);
};

inline size_t qHash(const InstalledAppScanner::InstalledApp &app, size_t seed = 0)
{
    return qHash(app.bundleID.toLower(), seed);
}

} // namespace murmelo
