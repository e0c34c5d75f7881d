#pragma once

#include "Platform/LoginItemService.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

namespace murmelo {

// Launch at login through an XDG autostart entry: `$XDG_CONFIG_HOME/autostart/<id>.desktop`.
// The entry is ours when its Exec starts our program or it carries our marker key; it is
// enabled unless `Hidden=true` or `X-GNOME-Autostart-enabled=false`. A system-wide entry
// of our id (in `$XDG_CONFIG_DIRS/autostart`) counts too; unregistering masks it with a
// user entry `Hidden=true`, since the system folder is not ours to change.
class XdgAutostartLoginItems final : public LoginItemService {
public:
    // `programPath` empty or missing: the program cannot be found.
    XdgAutostartLoginItems(QString desktopID, QString programPath,
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    Status status() const override;
    QString registerItem() override;
    QString unregisterItem() override;
    bool openLoginItemsSettings() override;
    bool isInstalledInApplicationsFolder() const override { return false; }

    QString userEntryPath() const;
    QStringList systemEntryPaths() const;

    // The Exec value of a program path, quoted by the Desktop Entry rules; and back.
    static QString execValue(const QString &programPath);
    static QStringList execArguments(const QString &execValue);

private:
    struct Entry {
        QString exec;
        bool hidden = false;
        bool marked = false;
    };
    enum class Read { absent, unreadable, read };
    static Read readEntry(const QString &path, Entry &entry);
    bool isOurs(const Entry &entry) const;
    QString writeUserEntry(const QByteArray &contents);
    QString configHome() const;

    QString m_desktopID;
    QString m_programPath;
    QProcessEnvironment m_environment;
};

} // namespace murmelo
