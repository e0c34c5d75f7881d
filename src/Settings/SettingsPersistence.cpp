#include "Settings/SettingsPersistence.h"

#include <cmath>

namespace murmelo {

namespace {

QJsonValue sanitizedText(const std::optional<QString> &text)
{
    return sanitizedAnalyticsString(text.value_or(QStringLiteral("nil")), QStringLiteral("unknown"), 96);
}

} // namespace

SettingsPersistence::SettingsPersistence(SettingsStore store, SettingsErrorSink errorSink)
    : m_store(std::move(store))
    , m_errorSink(std::move(errorSink))
{
}

void SettingsPersistence::persistBool(bool value, SettingsKey key) const
{
    m_store.set(keyString(key), UserDefaults::Value(value));
    verifyBool(value, key);
}

void SettingsPersistence::persistInt(qint64 value, SettingsKey key) const
{
    m_store.set(keyString(key), UserDefaults::Value(value));
    verifyInt(value, key);
}

void SettingsPersistence::persistDouble(double value, SettingsKey key) const
{
    m_store.set(keyString(key), UserDefaults::Value(value));
    verifyDouble(value, key);
}

void SettingsPersistence::persistString(const std::optional<QString> &value, SettingsKey key) const
{
    m_store.set(keyString(key), value ? std::optional<UserDefaults::Value>(*value) : std::nullopt);
    verifyString(value, key);
}

void SettingsPersistence::persistOptionalInt(const std::optional<qint64> &value, SettingsKey key) const
{
    if (!value) {
        m_store.remove(keyString(key));
        return;
    }
    persistInt(*value, key);
}

void SettingsPersistence::persistOptionalDouble(const std::optional<double> &value, SettingsKey key) const
{
    if (!value) {
        m_store.remove(keyString(key));
        return;
    }
    persistDouble(*value, key);
}

void SettingsPersistence::persistStringArray(const QStringList &value, SettingsKey key) const
{
    m_store.set(keyString(key), UserDefaults::Value(value));
}

void SettingsPersistence::persistOptionalString(const std::optional<QString> &value, SettingsKey key) const
{
    m_store.set(keyString(key), value ? std::optional<UserDefaults::Value>(*value) : std::nullopt);
}

void SettingsPersistence::persistOptionalDate(const std::optional<QDateTime> &value, SettingsKey key) const
{
    if (!value) {
        m_store.remove(keyString(key));
        return;
    }
    m_store.set(keyString(key), UserDefaults::Value(double(value->toMSecsSinceEpoch()) / 1000.0));
}

bool SettingsPersistence::loadBool(SettingsKey key, bool defaultValue) const
{
    return contains(key) ? m_store.boolean(keyString(key)) : defaultValue;
}

qint64 SettingsPersistence::loadInt(SettingsKey key, qint64 defaultValue) const
{
    return contains(key) ? m_store.integer(keyString(key)) : defaultValue;
}

double SettingsPersistence::loadDouble(SettingsKey key, double defaultValue) const
{
    return contains(key) ? m_store.real(keyString(key)) : defaultValue;
}

std::optional<qint64> SettingsPersistence::loadOptionalInt(SettingsKey key) const
{
    if (!contains(key))
        return std::nullopt;
    return m_store.integer(keyString(key));
}

std::optional<double> SettingsPersistence::loadOptionalDouble(SettingsKey key) const
{
    if (!contains(key))
        return std::nullopt;
    return m_store.real(keyString(key));
}

std::optional<QDateTime> SettingsPersistence::loadOptionalDate(SettingsKey key) const
{
    if (!contains(key))
        return std::nullopt;
    const double seconds = m_store.real(keyString(key));
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

std::optional<QString> SettingsPersistence::loadString(SettingsKey key) const
{
    return m_store.string(keyString(key));
}

std::optional<QStringList> SettingsPersistence::loadStringArray(SettingsKey key) const
{
    return m_store.stringArray(keyString(key));
}

AnalyticsConsentStatus SettingsPersistence::loadAnalyticsConsentStatus(SettingsKey key) const
{
    const auto stored = loadString(key);
    if (!stored)
        return AnalyticsConsentStatus::notDetermined;
    return enumFromString<AnalyticsConsentStatus>(*stored).value_or(AnalyticsConsentStatus::notDetermined);
}

void SettingsPersistence::verifyBool(bool expected, SettingsKey key) const
{
    const bool actual = m_store.boolean(keyString(key));
    if (actual != expected)
        reportMismatch(key, expected, actual, "verifyBool(_:forKey:)");
}

void SettingsPersistence::verifyInt(qint64 expected, SettingsKey key) const
{
    const qint64 actual = m_store.integer(keyString(key));
    if (actual != expected)
        reportMismatch(key, expected, actual, "verifyInt(_:forKey:)");
}

void SettingsPersistence::verifyDouble(double expected, SettingsKey key) const
{
    const double actual = m_store.real(keyString(key));
    // A comparison that involves not-a-number is never a mismatch.
    if (std::abs(actual - expected) > 0.001)
        reportMismatch(key, expected, actual, "verifyDouble(_:forKey:)");
}

void SettingsPersistence::verifyString(const std::optional<QString> &expected, SettingsKey key) const
{
    const std::optional<QString> actual = m_store.string(keyString(key));
    if (actual != expected)
        reportMismatch(key, sanitizedText(expected), sanitizedText(actual), "verifyString(_:forKey:)");
}

void SettingsPersistence::reportMismatch(
    SettingsKey key, const QJsonValue &expected, const QJsonValue &actual, const char *function) const
{
    SettingsFailure failure;
    failure.code = QStringLiteral("settings_verify_failed");
    failure.message = QStringLiteral("Settings verification failed");
    failure.operation = QStringLiteral("verify_settings");
    failure.retryable = false;
    failure.function = function;
    failure.properties.insert(
        QStringLiteral("key"), sanitizedAnalyticsString(keyString(key), QStringLiteral("unknown"), 96));
    failure.properties.insert(QStringLiteral("expected"), expected);
    failure.properties.insert(QStringLiteral("actual"), actual);
    reportSettingsFailure(failure);
}

void SettingsPersistence::reportSettingsFailure(const SettingsFailure &failure) const
{
    TrackedErrorArgs args;
    args.code = failure.code;
    args.message = failure.message;
    args.operation = failure.operation;
    args.surface = QStringLiteral("settings_manager");
    args.severity = failure.severity;
    args.retryable = failure.retryable;
    args.underlyingError = failure.underlyingError;
    args.extraProperties = failure.properties;
    const TrackedError error = TrackedError::settings(args);
    if (m_errorSink)
        m_errorSink(error, failure.function);
}

} // namespace murmelo
