#pragma once

#include "Platform/DesktopEntry.h"
#include "Platform/DesktopWindow.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <chrono>
#include <optional>

namespace murmelo {

// The desktop entries of the installed applications, and which of them a window
// belongs to. Re-reads the folders when one of them changed. Thread-safe.
class DesktopEntryIndex {
public:
    struct Options {
        // Applications folders, most important first (a user's entry shadows a
        // system entry with the same id).
        QStringList folders = applicationFolders();
        QString locale = DesktopEntry::currentLocale();
        // How often a lookup may look for changed folders.
        std::chrono::milliseconds recheckInterval = std::chrono::seconds(2);
    };

    DesktopEntryIndex();
    explicit DesktopEntryIndex(Options options);

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications
    // folder, with the Flatpak export folders added when XDG_DATA_DIRS lacks them.
    static QStringList applicationFolders();
    // Every desktop file below the folders (subfolders included), in precedence
    // order; an id that occurs in several folders is listed each time.
    static QList<DesktopEntry> scan(const QStringList &folders, const QString &locale);

    // The visible entry for an id (case-insensitive), after shadowing.
    std::optional<DesktopEntry> entry(const QString &id);
    // The entry a window was started from: by the toolkit's application id, by
    // StartupWMClass, by an id equal to (or ending in ".") a WM_CLASS part, or by
    // the program named in Exec. Entries shown in menus win over hidden ones.
    std::optional<DesktopEntry> entryForWindow(const DesktopWindow &window);

private:
    void refreshIfChanged();
    QList<QPair<QString, QDateTime>> folderStamps() const;

    Options m_options;
    QMutex m_mutex;
    QList<DesktopEntry> m_entries; // one per id, shadowed and Hidden entries dropped
    QList<QPair<QString, QDateTime>> m_stamps;
    bool m_loaded = false;
    std::chrono::steady_clock::time_point m_lastCheck;
};

} // namespace murmelo
