#include "Settings/SettingsPersistence.h"
#include "Settings/MigrationManager.h"

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class SettingsPersistenceTest : public ::testing::Test {
protected:
    SettingsPersistenceTest()
        : defaults(std::make_shared<FakeUserDefaults>())
        , persistence(SettingsStore(defaults), [this](const TrackedError &error, const char *function) {
            errors.push_back({error, QString::fromLatin1(function)});
        })
    {
    }

    // The store keeps something else than what is written for every key.
    void keepInstead(const UserDefaults::Value &kept)
    {
        defaults->setStoreFilter([kept](const QString &, const std::optional<UserDefaults::Value> &) {
            return std::optional(kept);
        });
    }
    QString key(SettingsKey k) const { return SettingsKeys::rawValue(k); }

    std::shared_ptr<FakeUserDefaults> defaults;
    std::vector<RecordedError> errors;
    SettingsPersistence persistence;
};

TEST_F(SettingsPersistenceTest, TypedWritesStoreTheirKind)
{
    persistence.persistBool(true, SettingsKey::soundEffectsEnabled);
    persistence.persistInt(-7, SettingsKey::audioRouteChangeDebounceMs);
    persistence.persistDouble(12.5, SettingsKey::hourlyRate);
    persistence.persistString(QString(), SettingsKey::transcriptOverwriteText);
    persistence.persistStringArray({QStringLiteral("a")}, SettingsKey::dictionaryTerms);
    persistence.persistOptionalDate(
        QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC), SettingsKey::analyticsConsentTimestamp);

    EXPECT_EQ(defaults->boolValue(key(SettingsKey::soundEffectsEnabled)), true);
    EXPECT_EQ(defaults->integerValue(key(SettingsKey::audioRouteChangeDebounceMs)), -7);
    EXPECT_EQ(defaults->doubleValue(key(SettingsKey::hourlyRate)), 12.5);
    EXPECT_EQ(defaults->stringValue(key(SettingsKey::transcriptOverwriteText)), QString());
    EXPECT_EQ(
        defaults->stringListValue(key(SettingsKey::dictionaryTerms)), QStringList {QStringLiteral("a")});
    EXPECT_EQ(defaults->doubleValue(key(SettingsKey::analyticsConsentTimestamp)), 1.5);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsPersistenceTest, AbsentValuesRemoveTheKeyWithoutAReport)
{
    defaults->seed(key(SettingsKey::selectedInputDeviceUID), QStringLiteral("mic"));
    defaults->seed(key(SettingsKey::llmMaxTokensOverride), qint64(5));
    persistence.persistString(std::nullopt, SettingsKey::selectedInputDeviceUID);
    persistence.persistOptionalInt(std::nullopt, SettingsKey::llmMaxTokensOverride);
    persistence.persistOptionalDouble(std::nullopt, SettingsKey::llmTopPOverride);
    EXPECT_FALSE(defaults->contains(key(SettingsKey::selectedInputDeviceUID)));
    EXPECT_FALSE(defaults->contains(key(SettingsKey::llmMaxTokensOverride)));
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsPersistenceTest, ReadBackMismatchIsReportedWithExpectedAndActual)
{
    keepInstead(UserDefaults::Value(false));
    persistence.persistBool(true, SettingsKey::convertNumbers);
    ASSERT_EQ(errors.size(), 1u);
    const TrackedError &error = errors.front().error;
    EXPECT_EQ(error.domain, QStringLiteral("settings"));
    EXPECT_EQ(error.code, QStringLiteral("settings_verify_failed"));
    EXPECT_EQ(error.message, QStringLiteral("Settings verification failed"));
    EXPECT_EQ(error.operation, QStringLiteral("verify_settings"));
    EXPECT_EQ(error.surface, QStringLiteral("settings_manager"));
    EXPECT_EQ(error.severity, TrackedError::Severity::error);
    EXPECT_FALSE(error.retryable);
    EXPECT_EQ(errors.front().function, QStringLiteral("verifyBool(_:forKey:)"));
    EXPECT_EQ(error.extraProperties.value(QStringLiteral("key")).toString(),
        QStringLiteral("Murmelo_Convert_Numbers"));
    EXPECT_EQ(error.extraProperties.value(QStringLiteral("expected")), QJsonValue(true));
    EXPECT_EQ(error.extraProperties.value(QStringLiteral("actual")), QJsonValue(false));
}

TEST_F(SettingsPersistenceTest, DoublesMayDifferByAThousandth)
{
    keepInstead(UserDefaults::Value(10.0005));
    persistence.persistDouble(10.0, SettingsKey::hourlyRate);
    EXPECT_TRUE(errors.empty());

    keepInstead(UserDefaults::Value(10.002));
    persistence.persistDouble(10.0, SettingsKey::hourlyRate);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().error.extraProperties.value(QStringLiteral("expected")), QJsonValue(10.0));
    EXPECT_EQ(errors.front().error.extraProperties.value(QStringLiteral("actual")), QJsonValue(10.002));

    errors.clear();
    defaults->setStoreFilter({});
    persistence.persistDouble(std::nan(""), SettingsKey::hourlyRate);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsPersistenceTest, StringMismatchReportsNilForAnAbsentValue)
{
    keepInstead(UserDefaults::Value(QStringLiteral("left over")));
    persistence.persistString(std::nullopt, SettingsKey::selectedInputDeviceUID);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().error.extraProperties.value(QStringLiteral("expected")).toString(),
        QStringLiteral("nil"));
    EXPECT_EQ(errors.front().error.extraProperties.value(QStringLiteral("actual")).toString(),
        QStringLiteral("left over"));
}

TEST_F(SettingsPersistenceTest, UnverifiedWritesNeverReport)
{
    keepInstead(UserDefaults::Value(qint64(0)));
    persistence.persistStringArray({QStringLiteral("a")}, SettingsKey::llmModels);
    persistence.persistOptionalString(QStringLiteral("x"), SettingsKey::llmLastModelID);
    persistence.persistOptionalDate(QDateTime::currentDateTimeUtc(), SettingsKey::analyticsConsentTimestamp);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsPersistenceTest, ReadsWithDefaultsUseTheDefaultOnlyForAMissingKey)
{
    EXPECT_TRUE(persistence.loadBool(SettingsKey::soundEffectsEnabled, true));
    defaults->seed(key(SettingsKey::soundEffectsEnabled), false);
    EXPECT_FALSE(persistence.loadBool(SettingsKey::soundEffectsEnabled, true));
    // A value of another kind is read through the typed reading, not replaced by the default.
    defaults->seed(key(SettingsKey::audioRouteChangeDebounceMs), QStringLiteral("soon"));
    EXPECT_EQ(persistence.loadInt(SettingsKey::audioRouteChangeDebounceMs, 250), 0);
    defaults->seed(key(SettingsKey::hourlyRate), qint64(90));
    EXPECT_EQ(persistence.loadDouble(SettingsKey::hourlyRate, 75.0), 90.0);
    defaults->seed(key(SettingsKey::lastKnownTranscriptionState), qint64(3));
    EXPECT_EQ(persistence.loadString(SettingsKey::lastKnownTranscriptionState), QStringLiteral("3"));
    defaults->seed(key(SettingsKey::dictionaryTerms), QStringLiteral("one"));
    EXPECT_FALSE(persistence.loadStringArray(SettingsKey::dictionaryTerms).has_value());
}

TEST_F(SettingsPersistenceTest, OptionalDatesNeedAPositiveNumberOfSeconds)
{
    const SettingsKey k = SettingsKey::analyticsConsentTimestamp;
    EXPECT_FALSE(persistence.loadOptionalDate(k).has_value());
    for (const double seconds : {0.0, -5.0}) {
        defaults->seed(key(k), seconds);
        EXPECT_FALSE(persistence.loadOptionalDate(k).has_value()) << seconds;
    }
    defaults->seed(key(k), 1700000000.25);
    EXPECT_EQ(persistence.loadOptionalDate(k), QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
}

TEST_F(SettingsPersistenceTest, ConsentStatusReadsOnlyExactRawValues)
{
    const SettingsKey k = SettingsKey::analyticsConsentStatus;
    EXPECT_EQ(persistence.loadAnalyticsConsentStatus(k), AnalyticsConsentStatus::notDetermined);
    for (const char *text : {"Granted", "granted ", "yes"}) {
        defaults->seed(key(k), QString::fromLatin1(text));
        EXPECT_EQ(persistence.loadAnalyticsConsentStatus(k), AnalyticsConsentStatus::notDetermined) << text;
    }
    defaults->seed(key(k), QStringLiteral("granted"));
    EXPECT_EQ(persistence.loadAnalyticsConsentStatus(k), AnalyticsConsentStatus::granted);
}

TEST(MigrationManagerTest, RunsEachMigrationOnceAcrossInstances)
{
    auto defaults = std::make_shared<FakeUserDefaults>();
    int runs = 0;
    {
        MigrationManager manager {SettingsStore(defaults)};
        manager.runOnce(QStringLiteral("2025-12-a"), [&runs] { ++runs; });
        manager.runOnce(QStringLiteral("2025-12-a"), [&runs] { ++runs; });
        manager.runOnce(QStringLiteral("2025-12-b"), [&runs] { ++runs; });
    }
    EXPECT_EQ(runs, 2);
    MigrationManager fresh {SettingsStore(defaults)};
    fresh.runOnce(QStringLiteral("2025-12-a"), [&runs] { ++runs; });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(defaults->stringListValue(QStringLiteral("Murmelo_Applied_Migrations")),
        (QStringList {QStringLiteral("2025-12-a"), QStringLiteral("2025-12-b")}));
}

TEST(MigrationManagerTest, AWrongKindOfRecordCountsAsEmpty)
{
    auto defaults = std::make_shared<FakeUserDefaults>();
    defaults->seed(QStringLiteral("Murmelo_Applied_Migrations"), QStringLiteral("2025-12-a"));
    MigrationManager manager {SettingsStore(defaults)};
    int runs = 0;
    manager.runOnce(QStringLiteral("2025-12-a"), [&runs] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(MigrationManagerTest, BaselineVersionIsStoredTrimmed)
{
    auto defaults = std::make_shared<FakeUserDefaults>();
    MigrationManager manager {SettingsStore(defaults)};
    EXPECT_FALSE(manager.storedBaselineVersion().has_value());
    manager.setBaselineVersion(QStringLiteral(" 1.1.2\n"));
    EXPECT_EQ(manager.storedBaselineVersion(), QStringLiteral("1.1.2"));
    EXPECT_EQ(QLatin1String(MigrationManager::baselineKey),
        SettingsKeys::rawValue(SettingsKey::settingsBaselineVersion));
}

} // namespace
