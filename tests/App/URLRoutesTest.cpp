#include "App/AppDelegate.h"
#include "UI/Windows/OnboardingWindowController.h"
#include "UI/Windows/TaskbarPolicy.h"

#include "App/InstanceMessages.h"
#include "App/LaunchSource.h"
#include "App/MurmeloMain.h"
#include "App/MurmeloURLRoute.h"
#include "Platform/fakes/FakeStatusItem.h"
#include "Settings/SettingsManager.h"
#include "UI/MainWindow/MainNavigation.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/MainWindowController.h"
#include "UI/Windows/WindowRouter.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(MurmeloURLRouteTest, LinksAndTheirRoutes)
{
    const std::pair<const char *, std::optional<MurmeloURLRoute>> cases[] = {
        {"murmelo://home", MurmeloURLRoute::home},
        {"murmelo://history", MurmeloURLRoute::home},
        {"murmelo://history/any/path?x=1#top", MurmeloURLRoute::home},
        {"murmelo://dictionary", MurmeloURLRoute::dictionary},
        {"murmelo://account", MurmeloURLRoute::account},
        {"MURMELO://Settings", MurmeloURLRoute::settings},
        {"murmelo://user:secret@stats:99/x", MurmeloURLRoute::stats},
        {"murmelo:home", std::nullopt},
        {"murmelo:///home", std::nullopt},
        {"murmelo://meetings", std::nullopt},
        {"murmelo://transcribe", std::nullopt},
        {"murmelo://rules", std::nullopt},
        {"https://stats", std::nullopt},
        {"home", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[link, route] : cases)
        EXPECT_EQ(MurmeloURLRoutes::fromURL(QUrl(QString::fromLatin1(link))), route) << link;
}

TEST(InstanceMessagesTest, ASecondLaunchHandsOverItsLinksOrReopen)
{
    const QString program = QStringLiteral("murmelo");
    const QString longLink = QStringLiteral("murmelo://home/") + QString(3000, QLatin1Char('a'));
    EXPECT_EQ(InstanceMessages::fromArguments({program}), QStringList {InstanceMessages::reopen});
    EXPECT_EQ(InstanceMessages::fromArguments({program, QStringLiteral("--autostart")}),
        QStringList {InstanceMessages::reopen});
    EXPECT_EQ(InstanceMessages::fromArguments({program, QStringLiteral("murmelo://dictionary"),
                  QStringLiteral("x"), QStringLiteral("MURMELO://stats")}),
        (QStringList {QStringLiteral("murmelo://dictionary"), QStringLiteral("MURMELO://stats")}));
    EXPECT_EQ(InstanceMessages::fromArguments({program, longLink}), QStringList {InstanceMessages::reopen})
        << "a link longer than a message is not handed over";
    EXPECT_EQ(InstanceMessages::fromArguments({QStringLiteral("murmelo://stats")}),
        QStringList {InstanceMessages::reopen})
        << "the program's own path is never a link";

    EXPECT_TRUE(InstanceMessages::isAcceptable(QStringLiteral("reopen")));
    EXPECT_TRUE(InstanceMessages::isAcceptable(QStringLiteral("murmelo://stats")));
    EXPECT_FALSE(InstanceMessages::isAcceptable(QStringLiteral("open-settings")));
    EXPECT_FALSE(InstanceMessages::isAcceptable(QStringLiteral("https://example.com")));
    EXPECT_FALSE(InstanceMessages::isAcceptable(longLink));
}

TEST(LaunchSourceTest, OnlyTheAutostartSwitchMakesALoginItemLaunch)
{
    const QString program = QStringLiteral("murmelo");
    EXPECT_EQ(LaunchSources::classify({program}), LaunchSource::normal);
    EXPECT_EQ(LaunchSources::classify({program, QStringLiteral("--autostart")}), LaunchSource::loginItem);
    EXPECT_EQ(LaunchSources::classify({program, QStringLiteral("--autostart=1")}), LaunchSource::normal);
    EXPECT_EQ(LaunchSources::classify({program, QStringLiteral("murmelo://stats")}), LaunchSource::normal);
    EXPECT_EQ(MurmeloMain::parseRoute({program, QStringLiteral("--autostart")}), std::nullopt)
        << "the switch starts the application, not a command-line job";
}

class AppDelegateLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsManager::shared().setOnboardingComplete(true);
        WindowRouter::reset();
    }
    void TearDown() override
    {
        WindowRouter::reset();
        SettingsManager::shared().setOnboardingComplete(false);
    }
    LaunchDependencies dependencies() { return LaunchDependencies {.mainNavigation = &navigation}; }

    MainNavigation navigation;
    AppDelegate delegate {std::make_unique<FakeStatusItem>(false)};
};

TEST_F(AppDelegateLinksTest, ALinkBeforeConfigureIsDispatchedRightAfterItInOrder)
{
    EXPECT_FALSE(delegate.handleURL(QUrl(QStringLiteral("murmelo://dictionary"))));
    EXPECT_FALSE(delegate.handleURL(QUrl(QStringLiteral("murmelo://stats"))));
    EXPECT_FALSE(delegate.handleURL(QUrl(QStringLiteral("murmelo://nowhere"))));
    EXPECT_EQ(navigation.selectedTab(), MainTab::history);
    delegate.configure(dependencies());
    EXPECT_EQ(navigation.selectedTab(), MainTab::stats) << "dictionary, then stats";
    ASSERT_NE(delegate.mainWindowController(), nullptr);
    EXPECT_TRUE(delegate.mainWindowController()->isWindowOpen());
}

TEST_F(AppDelegateLinksTest, AccountIsNotHeldBackByTheRepeatRule)
{
    delegate.configure(dependencies());
    EXPECT_TRUE(delegate.handleURL(QUrl(QStringLiteral("murmelo://account"))));
    EXPECT_EQ(navigation.selectedSettingsTab(), SettingsTab::account);
    navigation.setShowingSettingsPopup(false);
    EXPECT_TRUE(delegate.handleURL(QUrl(QStringLiteral("murmelo://account"))));
    EXPECT_TRUE(navigation.showingSettingsPopup());
}

TEST_F(AppDelegateLinksTest, ReopenMessagesAndLinksFromASecondLaunch)
{
    delegate.configure(dependencies());
    delegate.handleReopenRequest(QStringLiteral("open-settings"));
    EXPECT_FALSE(delegate.mainWindowController()->isWindowOpen()) << "anything else is discarded";
    delegate.handleReopenRequest(QStringLiteral("reopen"));
    HostedWindow *window = delegate.mainWindowController()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(delegate.applicationShouldHandleReopen()) << "the window is already up";
    window->showMinimized();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    EXPECT_FALSE(window->isMinimized());
    delegate.handleReopenRequest(QStringLiteral("murmelo://stats"));
    EXPECT_EQ(navigation.selectedTab(), MainTab::stats);
}

TEST_F(AppDelegateLinksTest, BeforeOnboardingReopenClosesTheMainWindow)
{
    delegate.configure(dependencies());
    delegate.mainWindowController()->showWindow();
    SettingsManager::shared().setOnboardingComplete(false);
    EXPECT_TRUE(delegate.openMainWindow(SettingsTab::about));
    EXPECT_FALSE(delegate.mainWindowController()->isWindowOpen());
    EXPECT_EQ(navigation.selectedSettingsTab(), SettingsTab::general);
    ASSERT_NE(delegate.onboardingWindowController(), nullptr);
    ASSERT_NE(delegate.onboardingWindowController()->window(), nullptr)
        << "the onboarding window comes forward";
    EXPECT_TRUE(delegate.onboardingWindowController()->window()->isVisible());
}

// Without a tray the main window is the application's only face: closing it leaves the
// application running (the taskbar keeps it regular) and a reopen brings it back.
TEST_F(AppDelegateLinksTest, WithoutATrayAClosedMainWindowComesBackOnReopen)
{
    delegate.configure(dependencies());
    EXPECT_FALSE(TaskbarPolicy::trayAvailable());
    EXPECT_EQ(
        TaskbarPolicy::presence(false, TaskbarPolicy::trayAvailable()), TaskbarPolicy::Presence::regular);
    delegate.handleReopenRequest(QStringLiteral("reopen"));
    HostedWindow *window = delegate.mainWindowController()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(delegate.mainWindowController()->isWindowOpen());
    delegate.handleReopenRequest(QStringLiteral("reopen"));
    ASSERT_TRUE(delegate.mainWindowController()->isWindowOpen());
    EXPECT_TRUE(delegate.mainWindowController()->window()->isVisible());
}

} // namespace
} // namespace murmelo
