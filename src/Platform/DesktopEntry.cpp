#include "Platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace murmelo {

namespace {

QString unescapeValue(const QString &raw)
{
    QString result;
    result.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= raw.size()) {
            result.append(c);
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's':
            result.append(QLatin1Char(' '));
            break;
        case 'n':
            result.append(QLatin1Char('\n'));
            break;
        case 't':
            result.append(QLatin1Char('\t'));
            break;
        case 'r':
            result.append(QLatin1Char('\r'));
            break;
        case '\\':
            result.append(QLatin1Char('\\'));
            break;
        default:
            // Keep unknown escapes (and "\;" of lists) for the list splitter.
            result.append(QLatin1Char('\\'));
            result.append(next);
            break;
        }
    }
    return result;
}

QStringList splitList(const QString &value)
{
    QStringList items;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char(';')) {
            current.append(QLatin1Char(';'));
            ++i;
        } else if (c == QLatin1Char(';')) {
            items.append(std::exchange(current, QString()));
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        items.append(current);
    items.removeAll(QString());
    return items;
}

bool isTrue(const QString &value)
{
    return value == QLatin1String("true");
}

// "de_CH.UTF-8@euro" gives the keys to try, most specific first:
// de_CH@euro, de_CH, de@euro, de.
QStringList localeKeys(const QString &locale)
{
    QString rest = locale;
    QString modifier;
    if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(QLatin1Char('.')); dot >= 0)
        rest.truncate(dot);
    QString language = rest;
    QString country;
    if (const qsizetype underscore = rest.indexOf(QLatin1Char('_')); underscore >= 0) {
        language = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    if (language.isEmpty() || language == QLatin1String("C") || language == QLatin1String("POSIX"))
        return {};
    QStringList keys;
    if (!country.isEmpty() && !modifier.isEmpty())
        keys.append(language + QLatin1Char('_') + country + QLatin1Char('@') + modifier);
    if (!country.isEmpty())
        keys.append(language + QLatin1Char('_') + country);
    if (!modifier.isEmpty())
        keys.append(language + QLatin1Char('@') + modifier);
    keys.append(language);
    return keys;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString &path, const QString &id, const QString &locale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto entry = parse(file.readAll(), locale);
    if (!entry)
        return std::nullopt;
    entry->id = id;
    entry->path = path;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &contents, const QString &locale)
{
    // Raw values of the main group; a key given twice keeps its first value.
    QHash<QString, QString> values;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (sawMainGroup && inMainGroup)
                break;
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    if (!sawMainGroup)
        return std::nullopt;

    const auto string = [&](const QString &key) { return unescapeValue(values.value(key)); };

    DesktopEntry entry;
    entry.type = string(QStringLiteral("Type"));
    if (values.contains(QStringLiteral("Name"))) {
        entry.untranslatedName = string(QStringLiteral("Name"));
        entry.name = entry.untranslatedName;
        for (const QString &suffix : localeKeys(locale)) {
            const QString key = QStringLiteral("Name[%1]").arg(suffix);
            if (values.contains(key)) {
                entry.name = string(key);
                break;
            }
        }
    }
    entry.exec = string(QStringLiteral("Exec"));
    entry.tryExec = string(QStringLiteral("TryExec"));
    entry.startupWMClass = string(QStringLiteral("StartupWMClass"));
    entry.onlyShowIn = splitList(string(QStringLiteral("OnlyShowIn")));
    entry.notShowIn = splitList(string(QStringLiteral("NotShowIn")));
    entry.noDisplay = isTrue(values.value(QStringLiteral("NoDisplay")));
    entry.hidden = isTrue(values.value(QStringLiteral("Hidden")));
    return entry;
}

QString DesktopEntry::currentLocale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("C");
}

QStringList DesktopEntry::currentDesktops()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString DesktopEntry::executableName() const
{
    const QStringList arguments = QProcess::splitCommand(exec);
    for (const QString &argument : arguments) {
        const QString base = QFileInfo(argument).fileName();
        if (base == QLatin1String("env") || argument.contains(QLatin1Char('=')))
            continue;
        if (base == QLatin1String("flatpak") || base == QLatin1String("snap"))
            return QString();
        return base;
    }
    return QString();
}

bool DesktopEntry::isShownIn(const QStringList &desktops) const
{
    const auto named = [&](const QStringList &list) {
        return std::any_of(desktops.begin(), desktops.end(),
            [&](const QString &desktop) { return list.contains(desktop, Qt::CaseInsensitive); });
    };
    if (!onlyShowIn.isEmpty() && !named(onlyShowIn))
        return false;
    return !named(notShowIn);
}

bool DesktopEntry::isTryExecSatisfied() const
{
    if (tryExec.isEmpty())
        return true;
    if (QFileInfo(tryExec).isAbsolute())
        return QFileInfo(tryExec).isExecutable();
    return !QStandardPaths::findExecutable(tryExec).isEmpty();
}

} // namespace murmelo
