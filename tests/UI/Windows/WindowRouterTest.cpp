#include "UI/Windows/WindowRouter.h"

#include "Settings/SettingsManager.h"
#include "Support/AppNotificationCenter.h"
#include "UI/MainWindow/MainNavigation.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/MainWindowController.h"
#include "UI/Windows/WindowID.h"

#include "TestSupport/EventLoopWait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

class WindowRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsManager::shared().setOnboardingComplete(true);
        WindowRouter::reset();
        WindowRouter::setClock([this] { return now; });
        WindowRouter::setShell({&controller, [this] { ++licensesShown; }, nullptr, nullptr,
            [this](const QString &metric) { metrics.append(metric); }});
    }
    void TearDown() override
    {
        WindowRouter::setShell({});
        WindowRouter::setClock([] { return QDateTime::currentDateTimeUtc(); });
        WindowRouter::reset();
        SettingsManager::shared().setOnboardingComplete(false);
    }
    void advance(qint64 ms) { now = now.addMSecs(ms); }

    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    MainNavigation navigation;
    MainWindowController controller {nullptr, &navigation};
    int licensesShown = 0;
    QStringList metrics;
};

TEST_F(WindowRouterTest, EachIdentifierSetsItsNavigationAndOpensTheMainWindow)
{
    struct Case {
        const char *identifier;
        MainTab tab;
        SettingsTab settingsTab;
        bool popup;
        bool opensMain;
    };
    // Every case starts from: Meetings shown, About settings tab, popup showing.
    const Case cases[] = {
        {"main", MainTab::history, SettingsTab::about, true, true},
        {"dictionary", MainTab::dictionary, SettingsTab::about, true, true},
        {"rules", MainTab::rules, SettingsTab::about, false, true},
        {"rewrite", MainTab::rules, SettingsTab::about, false, true},
        {"settings_general", MainTab::meetings, SettingsTab::general, true, true},
        {"settings_recording", MainTab::meetings, SettingsTab::general, true, true},
        {"settings", MainTab::meetings, SettingsTab::about, true, true},
        {"stats", MainTab::stats, SettingsTab::about, false, true},
        {"Main", MainTab::meetings, SettingsTab::about, true, false},
        {"meetings", MainTab::meetings, SettingsTab::about, true, false},
        {"", MainTab::meetings, SettingsTab::about, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier);
        controller.closeWindow();
        navigation.setSelectedTab(MainTab::meetings);
        navigation.setSelectedSettingsTab(SettingsTab::about);
        navigation.setShowingSettingsPopup(true);
        WindowRouter::handleWindowRequest(QString::fromLatin1(c.identifier), &navigation);
        EXPECT_EQ(navigation.selectedTab(), c.tab);
        EXPECT_EQ(navigation.selectedSettingsTab(), c.settingsTab);
        EXPECT_EQ(navigation.showingSettingsPopup(), c.popup);
        EXPECT_EQ(controller.isWindowOpen(), c.opensMain);
        advance(2000);
    }
    EXPECT_EQ(licensesShown, 0);
}

TEST_F(WindowRouterTest, ARepeatWithinASecondIsDroppedOtherIdentifiersAreNot)
{
    WindowRouter::handleWindowRequest(QStringLiteral("stats"), &navigation);
    EXPECT_EQ(navigation.selectedTab(), MainTab::stats);
    navigation.setSelectedTab(MainTab::history);
    advance(500);
    WindowRouter::handleWindowRequest(QStringLiteral("stats"), &navigation);
    EXPECT_EQ(navigation.selectedTab(), MainTab::history) << "the repeat changes nothing";
    WindowRouter::handleWindowRequest(QStringLiteral("dictionary"), &navigation);
    EXPECT_EQ(navigation.selectedTab(), MainTab::dictionary);
    // Measured from the last accepted request, not the refused one.
    advance(500);
    WindowRouter::handleWindowRequest(QStringLiteral("stats"), &navigation);
    EXPECT_EQ(navigation.selectedTab(), MainTab::stats);
}

TEST_F(WindowRouterTest, WindowRequestsNeedTheirControllerButNoNavigation)
{
    WindowRouter::handleWindowRequest(QStringLiteral("licenses"), nullptr);
    EXPECT_EQ(licensesShown, 1);
    WindowRouter::handleWindowRequest(QStringLiteral("analytics-consent"), nullptr);
    WindowRouter::handleWindowRequest(QStringLiteral("memory-pressure-warning"), nullptr);
    EXPECT_FALSE(controller.isWindowOpen());
    WindowRouter::handleWindowRequest(QStringLiteral("main"), nullptr);
    EXPECT_FALSE(controller.isWindowOpen()) << "a destination request without navigation does nothing";
}

TEST_F(WindowRouterTest, BeforeOnboardingTheNavigationChangesAndOnboardingIsRequestedOnce)
{
    SettingsManager::shared().setOnboardingComplete(false);
    QSignalSpy onboarding(&AppNotificationCenter::shared(), &AppNotificationCenter::requestOnboarding);
    WindowRouter::handleWindowRequest(QStringLiteral("stats"), &navigation);
    EXPECT_EQ(navigation.selectedTab(), MainTab::stats);
    EXPECT_FALSE(controller.isWindowOpen());
    testing::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(onboarding.size(), 1);
}

TEST_F(WindowRouterTest, TheSettingsMetricIsRecordedWhenThePopupShows)
{
    navigation.setShowingSettingsPopup(true);
    WindowRouter::handleWindowRequest(QStringLiteral("main"), &navigation);
    EXPECT_EQ(metrics, QStringList {QStringLiteral("settings_opened")});
    EXPECT_TRUE(navigation.showingSettingsPopup());
    WindowRouter::handleWindowRequest(QStringLiteral("stats"), &navigation);
    EXPECT_EQ(metrics.size(), 1);
}

TEST_F(WindowRouterTest, ExistingWindowFindsOnlyOpenWindowsByIdentifier)
{
    EXPECT_EQ(WindowRouter::existingWindow(WindowID::main), nullptr);
    controller.showWindow();
    EXPECT_EQ(WindowRouter::existingWindow(WindowID::main), controller.window());
    EXPECT_EQ(WindowRouter::existingWindow(QStringLiteral("nothing")), nullptr);
    EXPECT_EQ(WindowRouter::existingWindow(QString()), nullptr);
    controller.closeWindow();
    EXPECT_EQ(WindowRouter::existingWindow(WindowID::main), nullptr);
}

} // namespace
} // namespace murmelo
