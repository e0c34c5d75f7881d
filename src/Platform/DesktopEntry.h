#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// The [Desktop Entry] group of one XDG .desktop file, with the keys this program
// reads. Localised keys are resolved for one locale when the file is read.
struct DesktopEntry {
    // The desktop file id without ".desktop": the path below the applications
    // folder with "/" turned into "-" ("kde4/okular.desktop" gives "kde4-okular").
    QString id;
    QString path;
    QString type;
    // Name in the locale, falling back to the plain Name; absent without a Name key.
    std::optional<QString> name;
    std::optional<QString> untranslatedName;
    QString exec;
    QString tryExec;
    QString startupWMClass;
    QStringList onlyShowIn;
    QStringList notShowIn;
    bool noDisplay = false;
    bool hidden = false;

    bool operator==(const DesktopEntry &) const = default;

    // Parses the file; absent when it cannot be read or has no [Desktop Entry] group.
    // `locale` is a POSIX locale name such as "de_CH.UTF-8@euro".
    static std::optional<DesktopEntry> read(const QString &path, const QString &id, const QString &locale);
    static std::optional<DesktopEntry> parse(const QByteArray &contents, const QString &locale);

    // The locale of messages from the environment (LC_ALL, LC_MESSAGES, LANG).
    static QString currentLocale();
    // The desktops named by XDG_CURRENT_DESKTOP.
    static QStringList currentDesktops();

    // The base name of the program Exec starts, skipping an "env" prefix and its
    // assignments; empty for launcher wrappers such as "flatpak run".
    QString executableName() const;
    bool isApplication() const { return type == QLatin1String("Application"); }
    // OnlyShowIn/NotShowIn against the current desktops.
    bool isShownIn(const QStringList &desktops) const;
    // False when TryExec names a program that is not installed.
    bool isTryExecSatisfied() const;
};

} // namespace murmelo
