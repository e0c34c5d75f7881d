#include "Platform/linux/IniUserDefaults.h"

#include "Platform/ProcessInfo.h"
#include "Platform/linux/IniFileBackup.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStandardPaths>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

namespace {

const QLatin1String boolTag("bool:");
const QLatin1String intTag("int:");
const QLatin1String doubleTag("double:");
const QLatin1String textTag("text:");
const QLatin1String listTag("list:");
const QLatin1String dateTag("date:");
const QLatin1String dataTag("data:");

QString encodeDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> decodeDouble(const QString &text)
{
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<QStringList> decodeList(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : document.array()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<UserDefaults::Value> decodeTagged(const QString &stored)
{
    if (stored.startsWith(textTag))
        return UserDefaults::Value(stored.mid(textTag.size()));
    if (stored.startsWith(boolTag)) {
        const QStringView payload = QStringView(stored).mid(boolTag.size());
        if (payload == QLatin1String("true"))
            return UserDefaults::Value(true);
        if (payload == QLatin1String("false"))
            return UserDefaults::Value(false);
        return std::nullopt;
    }
    if (stored.startsWith(intTag)) {
        bool ok = false;
        const qint64 value = QStringView(stored).mid(intTag.size()).toLongLong(&ok);
        return ok ? std::optional<UserDefaults::Value>(value) : std::nullopt;
    }
    if (stored.startsWith(doubleTag)) {
        if (const auto value = decodeDouble(stored.mid(doubleTag.size())))
            return UserDefaults::Value(*value);
        return std::nullopt;
    }
    if (stored.startsWith(listTag)) {
        if (auto list = decodeList(stored.mid(listTag.size())))
            return UserDefaults::Value(*list);
        return std::nullopt;
    }
    if (stored.startsWith(dateTag)) {
        const QDateTime date = QDateTime::fromString(stored.mid(dateTag.size()), Qt::ISODateWithMs);
        return date.isValid() ? std::optional<UserDefaults::Value>(date.toUTC()) : std::nullopt;
    }
    if (stored.startsWith(dataTag)) {
        auto decoded = QByteArray::fromBase64Encoding(
            stored.mid(dataTag.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return UserDefaults::Value(*decoded);
    }
    return std::nullopt;
}

// Narrows an existing file or folder to the given mode; anything looser than
// owner-only would let other users read the settings.
void restrictMode(const QString &path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    if (::stat(name.constData(), &status) == 0 && (status.st_mode & 07777) != mode)
        ::chmod(name.constData(), mode);
}

// Runs before QSettings first reads the file: the file is examined as it was left on
// disk, and created owner-only so that QSettings (which makes new files readable by
// everyone) only ever rewrites an existing file, whose mode it keeps.
QString prepareFile(const QString &filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    IniFileBackup::examine(filePath);
    const QByteArray name = QFile::encodeName(filePath);
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        ::close(descriptor);
    else if (QFileInfo(filePath).isFile())
        restrictMode(filePath, 0600);
    return filePath;
}

// The configuration folders the stores create are owner-only.
bool makeOwnerOnlyFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    restrictMode(path, 0700);
    return true;
}

QString configurationFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Murmelo");
}

} // namespace

IniUserDefaults::IniUserDefaults(const QString &filePath)
    : m_settings(prepareFile(filePath), QSettings::IniFormat)
{
    m_identity = QStringLiteral("ini:") + QFileInfo(filePath).absoluteFilePath();
}

QString IniUserDefaults::encode(const Value &value)
{
    struct Encoder {
        QString operator()(bool v) const
        {
            return boolTag + (v ? QLatin1String("true") : QLatin1String("false"));
        }
        QString operator()(qint64 v) const { return intTag + QString::number(v); }
        QString operator()(double v) const { return doubleTag + encodeDouble(v); }
        QString operator()(const QString &v) const { return textTag + v; }
        QString operator()(const QStringList &v) const
        {
            return listTag
                + QString::fromUtf8(
                    QJsonDocument(QJsonArray::fromStringList(v)).toJson(QJsonDocument::Compact));
        }
        QString operator()(const QDateTime &v) const
        {
            return dateTag + v.toUTC().toString(Qt::ISODateWithMs);
        }
        QString operator()(const QByteArray &v) const { return dataTag + QString::fromLatin1(v.toBase64()); }
    };
    return std::visit(Encoder {}, value);
}

UserDefaults::Value IniUserDefaults::decode(const QString &stored)
{
    if (auto value = decodeTagged(stored))
        return *value;
    return Value(stored);
}

std::optional<UserDefaults::Value> IniUserDefaults::object(const QString &key) const
{
    if (const auto held = m_held.constFind(key); held != m_held.cend())
        return *held;
    const QVariant stored = m_settings.value(key);
    if (!stored.isValid())
        return std::nullopt;
    // A hand-written "a, b" reads as a list in QSettings' INI dialect.
    if (stored.userType() == QMetaType::QStringList)
        return Value(stored.toStringList());
    return decode(stored.toString());
}

void IniUserDefaults::set(const QString &key, const Value &value)
{
    if (!releaseHeldWrites()) {
        m_held.insert(key, value);
        return;
    }
    m_settings.setValue(key, encode(value));
}

void IniUserDefaults::remove(const QString &key)
{
    if (!releaseHeldWrites()) {
        m_held.insert(key, std::nullopt);
        return;
    }
    m_settings.remove(key);
}

QStringList IniUserDefaults::keys() const
{
    QStringList keys = m_settings.allKeys();
    if (m_held.isEmpty())
        return keys;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (!it->has_value())
            keys.removeAll(it.key());
        else if (!keys.contains(it.key()))
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

bool IniUserDefaults::releaseHeldWrites()
{
    if (!IniFileBackup::ensureCopied(filePath()))
        return false;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (it->has_value())
            m_settings.setValue(it.key(), encode(**it));
        else
            m_settings.remove(it.key());
    }
    m_held.clear();
    return true;
}

bool IniUserDefaults::sync()
{
    if (!releaseHeldWrites())
        return m_held.isEmpty();
    m_settings.sync();
    // QSettings keeps the first error it ever met (a format error of its first read
    // included), so its status cannot tell whether this write worked. A fresh handle
    // shares the pending changes, writes them while it opens and reports only that
    // attempt. A format error there means the file changed on disk and was read again;
    // a second handle then tells whether the write itself went through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QSettings probe(filePath(), QSettings::IniFormat);
        if (probe.status() != QSettings::FormatError)
            return probe.status() == QSettings::NoError;
    }
    return false;
}

QString IniUserDefaults::storeIdentity() const
{
    return m_identity;
}

QString IniUserDefaults::filePath() const
{
    return m_settings.fileName();
}

QString IniUserDefaults::standardFilePath()
{
    return configurationFolder() + QLatin1Char('/') + QLatin1String(BundleInfo::identifier)
        + QStringLiteral(".ini");
}

QString IniUserDefaults::suiteFilePath(const QString &name)
{
    return configurationFolder() + QStringLiteral("/suites/") + name + QStringLiteral(".ini");
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    makeOwnerOnlyFolder(configurationFolder());
    return std::make_shared<IniUserDefaults>(IniUserDefaults::standardFilePath());
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString &name)
{
    if (!isSafeSuiteName(name))
        return nullptr;
    const QString path = IniUserDefaults::suiteFilePath(name);
    if (!makeOwnerOnlyFolder(configurationFolder()) || !makeOwnerOnlyFolder(QFileInfo(path).absolutePath()))
        return nullptr;
    return std::make_shared<IniUserDefaults>(path);
}

} // namespace murmelo
