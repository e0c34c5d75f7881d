#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = SettingsKey;
using V = UserDefaults::Value;
using C = AnalyticsConsentStatus;

// Privacy mode on, off, on again from every consent and metrics state: on forces both
// off, off gives the earlier choices back, and the keys exist only while it is on.
TEST(PrivacySettingsTest, OnOffOnFromEveryConsentAndMetricsState)
{
    for (const C consent : {C::notDetermined, C::granted, C::declined}) {
        for (const bool metrics : {true, false}) {
            SCOPED_TRACE(enumToString(consent).toStdString() + (metrics ? " metrics" : " no metrics"));
            SettingsHarness harness;
            SettingsManager &settings = harness.start();
            settings.setAnalyticsConsentStatus(consent);
            settings.setAnonymousMetricsEnabled(metrics);
            std::vector<C> seen;
            auto subscription
                = settings.analyticsConsentPublisher().subscribe([&](C c) { seen.push_back(c); });
            const quint64 generation = settings.cloudRewriteAuthorizationGeneration();

            for (int round = 0; round < 2; ++round) {
                settings.setPrivacyModeEnabled(true);
                EXPECT_FALSE(settings.anonymousMetricsEnabled());
                EXPECT_EQ(settings.analyticsConsentStatus(), C::declined);
                EXPECT_EQ(harness.stored(K::analyticsConsentStatus), V(QStringLiteral("declined")));
                EXPECT_EQ(harness.stored(K::privacyModeSavedAnonymousMetricsEnabled), V(metrics));
                EXPECT_EQ(
                    harness.stored(K::privacyModeSavedAnalyticsConsentStatus), V(enumToString(consent)));
                EXPECT_EQ(settings.cloudRewriteAuthorizationGeneration(), generation + quint64(round) + 1);

                settings.setPrivacyModeEnabled(false);
                EXPECT_EQ(settings.anonymousMetricsEnabled(), metrics);
                EXPECT_EQ(settings.analyticsConsentStatus(), consent);
                EXPECT_FALSE(harness.stored(K::privacyModeSavedAnonymousMetricsEnabled).has_value());
                EXPECT_FALSE(harness.stored(K::privacyModeSavedAnalyticsConsentStatus).has_value());
            }
            EXPECT_EQ(seen.back(), consent);
        }
    }
}

TEST(PrivacySettingsTest, GrantsDuringPrivacyModeEndDeclined)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setPrivacyModeEnabled(true);
    std::vector<C> seen;
    auto subscription = settings.analyticsConsentPublisher().subscribe([&](C c) { seen.push_back(c); });
    settings.grantAnalyticsConsent(QStringLiteral("settings"), 3);
    EXPECT_EQ(settings.analyticsConsentStatus(), C::declined);
    EXPECT_EQ(seen, (std::vector<C> {C::declined, C::granted, C::declined}));
    EXPECT_TRUE(settings.analyticsConsentTimestamp().has_value());
    EXPECT_EQ(settings.analyticsPromptVersion(), 3);
    settings.grantAnalyticsConsent(QStringLiteral("settings"), 1);
    EXPECT_EQ(settings.analyticsPromptVersion(), 3) << "never goes down";

    const int discards = harness.telemetry->discards;
    settings.setAnonymousMetricsEnabled(true);
    EXPECT_FALSE(settings.anonymousMetricsEnabled());
    EXPECT_EQ(harness.stored(K::anonymousMetricsEnabled), V(false));
    EXPECT_EQ(harness.telemetry->discards, discards + 1);
}

TEST(PrivacySettingsTest, ARestartWithPrivacyOnKeepsTheSavedChoices)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setAnalyticsConsentStatus(C::granted);
    settings.setPrivacyModeEnabled(true);
    // A hand-edited store that tried to switch the choices back on.
    harness.seed(K::analyticsConsentStatus, QStringLiteral("granted"));
    harness.seed(K::anonymousMetricsEnabled, true);

    SettingsManager &restarted = harness.start();
    EXPECT_TRUE(restarted.privacyModeEnabled());
    EXPECT_EQ(restarted.analyticsConsentStatus(), C::declined);
    EXPECT_FALSE(restarted.anonymousMetricsEnabled());
    EXPECT_EQ(harness.stored(K::privacyModeSavedAnalyticsConsentStatus), V(QStringLiteral("granted")));
    EXPECT_EQ(harness.stored(K::privacyModeSavedAnonymousMetricsEnabled), V(true));
    restarted.setPrivacyModeEnabled(false);
    EXPECT_EQ(restarted.analyticsConsentStatus(), C::granted);
    EXPECT_TRUE(restarted.anonymousMetricsEnabled());
}

TEST(PrivacySettingsTest, AnUnknownSavedConsentLeavesTheStatusAndIsRemoved)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setPrivacyModeEnabled(true);
    harness.seed(K::privacyModeSavedAnalyticsConsentStatus, QStringLiteral("Granted"));
    settings.setPrivacyModeEnabled(false);
    EXPECT_EQ(settings.analyticsConsentStatus(), C::declined);
    EXPECT_FALSE(harness.stored(K::privacyModeSavedAnalyticsConsentStatus).has_value());

    settings.resetAnalyticsConsent();
    EXPECT_EQ(settings.analyticsConsentStatus(), C::notDetermined);
    EXPECT_FALSE(harness.stored(K::analyticsConsentTimestamp).has_value());
}

TEST(PrivacySettingsTest, TheUpdateCheckStashIsTakenOnce)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.takeSavedPrivacyModeAutomaticUpdateChecks(), std::nullopt);
    settings.savePrivacyModeAutomaticUpdateChecks(false);
    settings.savePrivacyModeAutomaticUpdateChecks(true);
    EXPECT_EQ(settings.takeSavedPrivacyModeAutomaticUpdateChecks(), false) << "the first save wins";
    EXPECT_EQ(settings.takeSavedPrivacyModeAutomaticUpdateChecks(), std::nullopt);
}

TEST(PrivacySettingsTest, CloudConsentWithdrawalAdvancesTheGenerationOnlyWhereRequired)
{
    for (const auto distribution : {DistributionSource::directDistribution, DistributionSource::appStore}) {
        SettingsHarness harness(distribution);
        SettingsManager &settings = harness.start();
        const bool required = distribution == DistributionSource::appStore;
        settings.setCloudProcessingConsentGranted(true);
        EXPECT_TRUE(settings.hasCloudProcessingConsent());
        const quint64 before = settings.cloudRewriteAuthorizationGeneration();
        settings.setCloudProcessingConsentGranted(false);
        EXPECT_EQ(settings.hasCloudProcessingConsent(), !required);
        EXPECT_EQ(settings.cloudRewriteAuthorizationGeneration(), before + (required ? 1 : 0));
    }
}

TEST(PrivacySettingsTest, RuntimeFlagWriters)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.recordLastLaunchWasUnclean(false);
    EXPECT_EQ(harness.writesTo(K::lastRunUnclean).size(), 1u) << "written even when unchanged";
    settings.recordTranscriptionState(QStringLiteral("recording"));
    EXPECT_EQ(harness.stored(K::lastKnownTranscriptionState), V(QStringLiteral("recording")));
    settings.setShouldShowModelResetNotice(true);
    settings.dismissModelResetNotice();
    EXPECT_FALSE(settings.shouldShowModelResetNotice());
    settings.setUpdateChannel(UpdateChannel::beta);
    EXPECT_EQ(harness.telemetry->channelChanges, std::vector<QString> {QStringLiteral("beta")});
}

} // namespace
