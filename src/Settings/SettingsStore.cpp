#include "Settings/SettingsStore.h"

#include <QLocale>

#include <cmath>

namespace murmelo {

namespace {

struct NumberReading {
    std::optional<double> real;
    std::optional<qint64> integer;
};

NumberReading readNumber(const std::optional<UserDefaults::Value> &value)
{
    if (!value)
        return {};
    if (const bool *b = std::get_if<bool>(&*value))
        return {*b ? 1.0 : 0.0, *b ? 1 : 0};
    if (const qint64 *i = std::get_if<qint64>(&*value))
        return {double(*i), *i};
    if (const double *d = std::get_if<double>(&*value)) {
        if (!std::isfinite(*d) || std::abs(*d) >= 9.2e18)
            return {*d, std::nullopt};
        return {*d, qint64(*d)};
    }
    if (const QString *text = std::get_if<QString>(&*value)) {
        bool ok = false;
        const qint64 integer = text->trimmed().toLongLong(&ok);
        if (ok)
            return {double(integer), integer};
        const double real = text->trimmed().toDouble(&ok);
        if (ok)
            return readNumber(UserDefaults::Value(real));
    }
    return {};
}

} // namespace

std::optional<QString> SettingsStore::string(const QString &key) const
{
    const auto value = m_userDefaults->object(key);
    if (!value)
        return std::nullopt;
    if (const QString *text = std::get_if<QString>(&*value))
        return *text;
    if (const qint64 *integer = std::get_if<qint64>(&*value))
        return QString::number(*integer);
    if (const double *real = std::get_if<double>(&*value))
        return QString::number(*real, 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

bool SettingsStore::boolean(const QString &key) const
{
    const auto value = m_userDefaults->object(key);
    if (!value)
        return false;
    if (const bool *b = std::get_if<bool>(&*value))
        return *b;
    if (const QString *text = std::get_if<QString>(&*value)) {
        const QString lowered = text->trimmed().toLower();
        if (lowered == QLatin1String("true") || lowered == QLatin1String("yes"))
            return true;
    }
    const NumberReading number = readNumber(value);
    return number.real && *number.real != 0.0;
}

double SettingsStore::real(const QString &key) const
{
    return readNumber(m_userDefaults->object(key)).real.value_or(0.0);
}

qint64 SettingsStore::integer(const QString &key) const
{
    return readNumber(m_userDefaults->object(key)).integer.value_or(0);
}

void SettingsStore::set(const QString &key, const std::optional<UserDefaults::Value> &value) const
{
    if (value)
        m_userDefaults->set(key, *value);
    else
        m_userDefaults->remove(key);
    notifyWrite();
}

void SettingsStore::remove(const QString &key) const
{
    m_userDefaults->remove(key);
    notifyWrite();
}

} // namespace murmelo
