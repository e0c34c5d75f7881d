#pragma once

#include "Settings/AnalyticsConsentStatus.h"
#include "Settings/SettingsFailure.h"
#include "Settings/SettingsKeys.h"
#include "Settings/SettingsStore.h"

#include <QDateTime>

namespace murmelo {

// The typed writes and reads of the settings, by key case. The writes of Booleans,
// integers, Doubles and texts read the value straight back and report a mismatch as
// "settings_verify_failed"; nothing else happens on a mismatch. Every failure of the
// settings code is reported through reportSettingsFailure().
class SettingsPersistence {
public:
    SettingsPersistence(SettingsStore store, SettingsErrorSink errorSink);

    const SettingsStore &store() const { return m_store; }
    static QString keyString(SettingsKey key) { return SettingsKeys::rawValue(key); }
    bool contains(SettingsKey key) const { return m_store.object(keyString(key)).has_value(); }
    void remove(SettingsKey key) const { m_store.remove(keyString(key)); }

    void persistBool(bool value, SettingsKey key) const;
    void persistInt(qint64 value, SettingsKey key) const;
    // A value read back more than 0.001 away is a mismatch; not-a-number never is.
    void persistDouble(double value, SettingsKey key) const;
    // None removes the key; the read-back then expects no value.
    void persistString(const std::optional<QString> &value, SettingsKey key) const;
    void persistOptionalInt(const std::optional<qint64> &value, SettingsKey key) const;
    void persistOptionalDouble(const std::optional<double> &value, SettingsKey key) const;
    // Not read back.
    void persistStringArray(const QStringList &value, SettingsKey key) const;
    void persistOptionalString(const std::optional<QString> &value, SettingsKey key) const;
    // Seconds since 1970-01-01 00:00 UTC as a Double.
    void persistOptionalDate(const std::optional<QDateTime> &value, SettingsKey key) const;

    // A missing key gives the default; a present one is read with the store's typed
    // reading, whatever kind it holds.
    bool loadBool(SettingsKey key, bool defaultValue) const;
    qint64 loadInt(SettingsKey key, qint64 defaultValue) const;
    double loadDouble(SettingsKey key, double defaultValue) const;
    std::optional<qint64> loadOptionalInt(SettingsKey key) const;
    std::optional<double> loadOptionalDouble(SettingsKey key) const;
    // None unless the stored number of seconds since 1970 is above 0.
    std::optional<QDateTime> loadOptionalDate(SettingsKey key) const;
    std::optional<QString> loadString(SettingsKey key) const;
    std::optional<QStringList> loadStringArray(SettingsKey key) const;
    // The exact raw value, else notDetermined.
    AnalyticsConsentStatus loadAnalyticsConsentStatus(SettingsKey key) const;

    void verifyBool(bool expected, SettingsKey key) const;
    void verifyInt(qint64 expected, SettingsKey key) const;
    void verifyDouble(double expected, SettingsKey key) const;
    void verifyString(const std::optional<QString> &expected, SettingsKey key) const;

    void reportSettingsFailure(const SettingsFailure &failure) const;

private:
    void reportMismatch(
        SettingsKey key, const QJsonValue &expected, const QJsonValue &actual, const char *function) const;

    SettingsStore m_store;
    SettingsErrorSink m_errorSink;
};

} // namespace murmelo
