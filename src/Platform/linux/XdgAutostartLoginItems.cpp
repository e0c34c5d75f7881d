#include "Platform/linux/XdgAutostartLoginItems.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace murmelo {

namespace {

constexpr char markerKey[] = "X-Murmelo-Autostart";

// The string escapes of a Desktop Entry value: \s \n \t \r \\.
QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        default:
            out.append(next);
        }
    }
    return out;
}

bool isTrue(const QString &value)
{
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(
    QString desktopID, QString programPath, QProcessEnvironment environment)
    : m_desktopID(std::move(desktopID))
    , m_programPath(std::move(programPath))
    , m_environment(std::move(environment))
{
}

QString XdgAutostartLoginItems::configHome() const
{
    const QString configured = m_environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (QDir::isAbsolutePath(configured))
        return configured;
    return m_environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
}

QString XdgAutostartLoginItems::userEntryPath() const
{
    return configHome() + QStringLiteral("/autostart/") + m_desktopID + QStringLiteral(".desktop");
}

QStringList XdgAutostartLoginItems::systemEntryPaths() const
{
    QString dirs = m_environment.value(QStringLiteral("XDG_CONFIG_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    QStringList paths;
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            paths.append(dir + QStringLiteral("/autostart/") + m_desktopID + QStringLiteral(".desktop"));
    }
    return paths;
}

QString XdgAutostartLoginItems::execValue(const QString &programPath)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes = std::any_of(programPath.begin(), programPath.end(),
        [](QChar c) { return reserved.contains(c) || c == QLatin1Char('='); });
    QString quoted = programPath;
    if (needsQuotes) {
        quoted.clear();
        for (const QChar c : programPath) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                || c == QLatin1Char('\\'))
                quoted.append(QLatin1Char('\\'));
            quoted.append(c);
        }
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The value itself is a Desktop Entry string: its backslashes are escaped once more,
    // and a literal percent sign is doubled (a field code otherwise).
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return quoted;
}

QStringList XdgAutostartLoginItems::execArguments(const QString &execValue)
{
    const QString value = unescapeValue(execValue);
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool hasArgument = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                current.append(value.at(++i));
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            hasArgument = true;
        } else if (c.isSpace()) {
            if (hasArgument || !current.isEmpty())
                arguments.append(current);
            current.clear();
            hasArgument = false;
        } else {
            current.append(c);
        }
    }
    if (hasArgument || !current.isEmpty())
        arguments.append(current);
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return arguments;
}

XdgAutostartLoginItems::Read XdgAutostartLoginItems::readEntry(const QString &path, Entry &entry)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Read::absent;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Read::unreadable;
    bool inMainGroup = false;
    bool sawGroup = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = entry.hidden || isTrue(value);
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            entry.hidden = entry.hidden || !isTrue(value);
        else if (key == QLatin1String(markerKey))
            entry.marked = isTrue(value);
    }
    return sawGroup ? Read::read : Read::unreadable;
}

bool XdgAutostartLoginItems::isOurs(const Entry &entry) const
{
    if (entry.marked)
        return true;
    const QStringList arguments = execArguments(entry.exec);
    return !arguments.isEmpty()
        && QFileInfo(arguments.first()).canonicalFilePath() == QFileInfo(m_programPath).canonicalFilePath();
}

LoginItemService::Status XdgAutostartLoginItems::status() const
{
    if (m_programPath.isEmpty() || !QFileInfo(m_programPath).isExecutable())
        return Status::notFound;
    Entry user;
    switch (readEntry(userEntryPath(), user)) {
    case Read::unreadable:
        return Status::unknown;
    case Read::read:
        // The user's entry decides, also when it masks a system-wide one.
        if (user.hidden)
            return Status::notRegistered;
        return isOurs(user) ? Status::enabled : Status::notRegistered;
    case Read::absent:
        break;
    }
    for (const QString &path : systemEntryPaths()) {
        Entry system;
        const Read read = readEntry(path, system);
        if (read == Read::unreadable)
            return Status::unknown;
        if (read == Read::read)
            return system.hidden ? Status::notRegistered : Status::enabled;
    }
    return Status::notRegistered;
}

QString XdgAutostartLoginItems::writeUserEntry(const QByteArray &contents)
{
    const QString path = userEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("The autostart folder could not be created.");
    // A link in the entry's place is replaced, never written through.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return QStringLiteral("The autostart entry could not be replaced.");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return QStringLiteral("The autostart entry could not be written: ") + file.errorString();
    return QString();
}

QString XdgAutostartLoginItems::registerItem()
{
    if (m_programPath.isEmpty() || !QFileInfo(m_programPath).isExecutable())
        return QStringLiteral("The program could not be found.");
    const QByteArray contents = QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Murmelo\nExec=")
        + execValue(m_programPath).toUtf8() + QByteArrayLiteral("\nIcon=murmelo\nTerminal=false\n")
        + QByteArray(markerKey) + QByteArrayLiteral("=true\n");
    return writeUserEntry(contents);
}

QString XdgAutostartLoginItems::unregisterItem()
{
    const QString path = userEntryPath();
    Entry user;
    const Read read = readEntry(path, user);
    if (read == Read::unreadable && !QFileInfo(path).isSymLink())
        return QStringLiteral("The autostart entry could not be read.");
    if (read == Read::read && !isOurs(user) && !user.hidden)
        return QStringLiteral("The autostart entry was not written by Murmelo.");
    // Removes the entry, or the link itself when the entry is a link.
    if (read != Read::absent && !QFile::remove(path))
        return QStringLiteral("The autostart entry could not be removed.");
    for (const QString &systemPath : systemEntryPaths()) {
        Entry system;
        if (readEntry(systemPath, system) == Read::read && !system.hidden)
            return writeUserEntry(
                QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Murmelo\nHidden=true\n")
                + QByteArray(markerKey) + QByteArrayLiteral("=true\n"));
    }
    return QString();
}

bool XdgAutostartLoginItems::openLoginItemsSettings()
{
    const QString folder = QFileInfo(userEntryPath()).absolutePath();
    QDir().mkpath(folder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace murmelo
