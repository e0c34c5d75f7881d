#include "UI/MainWindow/MainNavigation.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

struct NavigationSpies {
    explicit NavigationSpies(MainNavigation &navigation)
        : tab(&navigation, &MainNavigation::selectedTabChanged)
        , settingsTab(&navigation, &MainNavigation::selectedSettingsTabChanged)
        , settingsPopup(&navigation, &MainNavigation::showingSettingsPopupChanged)
        , recovery(&navigation, &MainNavigation::showingPermissionRecoveryPromptChanged)
        , referral(&navigation, &MainNavigation::showingReferralPopupChanged)
        , auth(&navigation, &MainNavigation::showingAuthSheetChanged)
    {
    }
    QSignalSpy tab, settingsTab, settingsPopup, recovery, referral, auth;
};

TEST(MainNavigationTest, StartsOnHistoryWithGeneralSettingsAndNothingPresented)
{
    MainNavigation navigation;
    EXPECT_EQ(navigation.selectedTab(), MainTab::history);
    EXPECT_EQ(navigation.selectedSettingsTab(), SettingsTab::general);
    EXPECT_FALSE(navigation.showingSettingsPopup());
    EXPECT_FALSE(navigation.showingPermissionRecoveryPrompt());
    EXPECT_FALSE(navigation.showingReferralPopup());
    EXPECT_FALSE(navigation.showingAuthSheet());
}

TEST(MainNavigationTest, AnAssignmentOfTheHeldValueIsStillAnnounced)
{
    MainNavigation navigation;
    NavigationSpies spies(navigation);
    navigation.setSelectedTab(MainTab::history);
    navigation.setSelectedSettingsTab(SettingsTab::general);
    navigation.setShowingSettingsPopup(false);
    navigation.setShowingPermissionRecoveryPrompt(false);
    navigation.setShowingReferralPopup(false);
    navigation.setShowingAuthSheet(false);
    for (QSignalSpy *spy :
        {&spies.tab, &spies.settingsTab, &spies.settingsPopup, &spies.recovery, &spies.referral, &spies.auth})
        EXPECT_EQ(spy->size(), 1);
}

TEST(MainNavigationTest, OpenRewriteClosesTheSettingsPopupAndKeepsTheRest)
{
    MainNavigation navigation;
    navigation.setSelectedSettingsTab(SettingsTab::about);
    navigation.setShowingSettingsPopup(true);
    navigation.setShowingReferralPopup(true);
    NavigationSpies spies(navigation);
    navigation.openRewrite();
    EXPECT_FALSE(navigation.showingSettingsPopup());
    EXPECT_EQ(navigation.selectedTab(), MainTab::rules);
    EXPECT_EQ(navigation.selectedSettingsTab(), SettingsTab::about);
    EXPECT_TRUE(navigation.showingReferralPopup());
    EXPECT_EQ(spies.settingsTab.size(), 0);
}

TEST(MainNavigationTest, OpenSettingsOnEachTab)
{
    struct Case {
        SettingsTab tab;
        SettingsTab expectedSettingsTab;
        bool expectedPopup;
        MainTab expectedMainTab;
    };
    const Case cases[] = {
        {SettingsTab::account, SettingsTab::account, true, MainTab::stats},
        {SettingsTab::general, SettingsTab::general, true, MainTab::stats},
        {SettingsTab::transcription, SettingsTab::transcription, true, MainTab::stats},
        {SettingsTab::about, SettingsTab::about, true, MainTab::stats},
        // The rewrite settings live in the Rewrite destination: the popup stays closed
        // and the previous settings tab stays selected.
        {SettingsTab::rewrite, SettingsTab::transcription, false, MainTab::rules},
    };
    for (const Case &c : cases) {
        MainNavigation navigation;
        navigation.setSelectedTab(MainTab::stats);
        navigation.setSelectedSettingsTab(SettingsTab::transcription);
        navigation.openSettings(c.tab);
        EXPECT_EQ(navigation.selectedSettingsTab(), c.expectedSettingsTab)
            << enumToString(c.tab).toStdString();
        EXPECT_EQ(navigation.showingSettingsPopup(), c.expectedPopup) << enumToString(c.tab).toStdString();
        EXPECT_EQ(navigation.selectedTab(), c.expectedMainTab) << enumToString(c.tab).toStdString();
    }
}

TEST(MainNavigationTest, PermissionRecoveryReplacesTheSettingsPopup)
{
    MainNavigation navigation;
    navigation.setShowingSettingsPopup(true);
    navigation.setShowingAuthSheet(true);
    navigation.presentPermissionRecoveryPrompt();
    EXPECT_FALSE(navigation.showingSettingsPopup());
    EXPECT_TRUE(navigation.showingPermissionRecoveryPrompt());
    EXPECT_TRUE(navigation.showingAuthSheet());
}

TEST(MainNavigationTest, MainTabRawValuesTitlesAndIcons)
{
    struct Case {
        MainTab tab;
        const char *raw;
        const char *title;
        const char *icon;
    };
    const Case cases[] = {
        {MainTab::history, "history", "History", "clock.arrow.circlepath"},
        {MainTab::meetings, "meetings", "Meetings", "person.2.wave.2"},
        {MainTab::transcribe, "transcribe", "Transcribe File", "doc"},
        {MainTab::dictionary, "dictionary", "Dictionary", "character.book.closed"},
        {MainTab::rules, "rules", "Rewrite", "sparkles"},
        {MainTab::stats, "stats", "Stats", "chart.bar"},
    };
    ASSERT_EQ(enumAllStrings<MainTab>().size(), std::size(cases));
    for (const Case &c : cases) {
        EXPECT_EQ(enumToString(c.tab), QLatin1String(c.raw));
        EXPECT_EQ(enumFromString<MainTab>(QString::fromLatin1(c.raw)), c.tab);
        EXPECT_EQ(MainTabs::title(c.tab), QLatin1String(c.title));
        EXPECT_EQ(MainTabs::icon(c.tab), QLatin1String(c.icon));
    }
    EXPECT_EQ(enumFromString<MainTab>(u"Stats"), std::nullopt) << "raw values match case-sensitively";
    EXPECT_EQ(enumFromString<MainTab>(u"rewrite"), std::nullopt);
}

} // namespace
} // namespace murmelo
