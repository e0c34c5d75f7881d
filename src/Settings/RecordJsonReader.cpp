#include "Settings/RecordJsonReader.h"

#include <QRegularExpression>

#include <cmath>

namespace murmelo {

namespace {

// Seconds between 1970-01-01 and 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceDateOffset = 978307200;

std::optional<qint64> integralNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace

bool RecordJsonReader::has(const QString &key) const
{
    return m_object.contains(key);
}

std::optional<QJsonValue> RecordJsonReader::present(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString RecordJsonReader::requiredString(const QString &key)
{
    const auto value = present(key);
    if (!value || !value->isString()) {
        m_ok = false;
        return {};
    }
    return value->toString();
}

bool RecordJsonReader::requiredBool(const QString &key)
{
    const auto value = present(key);
    if (!value || !value->isBool()) {
        m_ok = false;
        return false;
    }
    return value->toBool();
}

qint64 RecordJsonReader::requiredInteger(const QString &key)
{
    const auto value = present(key);
    const auto number = value ? integralNumber(*value) : std::nullopt;
    if (!number) {
        m_ok = false;
        return 0;
    }
    return *number;
}

QUuid RecordJsonReader::requiredUuid(const QString &key)
{
    const auto uuid = parseUuid(requiredString(key));
    if (!uuid) {
        m_ok = false;
        return {};
    }
    return *uuid;
}

std::optional<QString> RecordJsonReader::optionalString(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        m_ok = false;
        return std::nullopt;
    }
    return value->toString();
}

std::optional<bool> RecordJsonReader::optionalBool(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isBool()) {
        m_ok = false;
        return std::nullopt;
    }
    return value->toBool();
}

std::optional<qint64> RecordJsonReader::optionalInteger(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    const auto number = integralNumber(*value);
    if (!number)
        m_ok = false;
    return number;
}

std::optional<double> RecordJsonReader::optionalNumber(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        m_ok = false;
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<QUuid> RecordJsonReader::optionalUuid(const QString &key)
{
    const auto text = optionalString(key);
    if (!text)
        return std::nullopt;
    const auto uuid = parseUuid(*text);
    if (!uuid)
        m_ok = false;
    return uuid;
}

std::optional<QDateTime> RecordJsonReader::optionalReferenceDate(const QString &key)
{
    const auto seconds = optionalNumber(key);
    if (!seconds)
        return std::nullopt;
    if (!std::isfinite(*seconds)) {
        m_ok = false;
        return std::nullopt;
    }
    return dateFromReferenceValue(*seconds);
}

QString RecordJsonReader::uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

double RecordJsonReader::referenceDateValue(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateOffset);
}

QDateTime RecordJsonReader::dateFromReferenceValue(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((seconds + double(referenceDateOffset)) * 1000.0)), Qt::UTC);
}

std::optional<QUuid> RecordJsonReader::parseUuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace murmelo
