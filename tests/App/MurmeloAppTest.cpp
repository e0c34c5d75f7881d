#include "App/AppDelegate.h"
#include "App/MurmeloApp.h"
#include "Onboarding/OnboardingManager.h"
#include "Platform/fakes/FakeStatusItem.h"
#include "Services/Transcription/TranscriptionManager.h"
#include "Services/Updates/RelaunchBlockedState.h"
#include "Services/Updates/UpdaterService.h"
#include "Settings/SettingsManager.h"
#include "UI/Kit/BaselineResetNoticePresenter.h"
#include "UI/Sidebar/IOSShareLinkPreloader.h"
#include "UI/MainWindow/MainNavigation.h"
#include "UI/Overlay/StatusOverlayController.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

std::unique_ptr<MurmeloApp> makeApp(FakeStatusItem **statusItem, bool trayAvailable = true)
{
    auto item = std::make_unique<FakeStatusItem>(trayAvailable);
    *statusItem = item.get();
    return std::make_unique<MurmeloApp>(std::move(item), StartupSwitches{});
}

TEST(MurmeloAppTest, HandsTheSameLongLivedObjectsToTheDelegate)
{
    FakeStatusItem *item = nullptr;
    auto app = makeApp(&item);
    const auto &dependencies = app->appDelegate().launchDependencies();
    ASSERT_TRUE(dependencies.has_value());
    EXPECT_EQ(dependencies->transcriptionManager, &app->transcriptionManager());
    EXPECT_EQ(dependencies->onboardingManager, &app->onboardingManager());
    EXPECT_EQ(dependencies->updaterService, &app->updaterService());
    EXPECT_EQ(dependencies->analyticsCoordinator, &app->analyticsCoordinator());
    EXPECT_EQ(dependencies->mainNavigation, &app->mainNavigation());
    EXPECT_EQ(app->transcriptionManager().mainNavigation(), &app->mainNavigation());
    EXPECT_EQ(app->onboardingManager().audioCapture(), app->transcriptionManager().audioCapture());
    EXPECT_TRUE(app->updaterService().startAutomatically());
    EXPECT_EQ(app->updaterService().deferredInstallIdleDelaySeconds(), 120.0);
    EXPECT_TRUE(app->releaseModelCheckStarted());
}

TEST(MurmeloAppTest, TheAlwaysVisibleOverlayShowsOnceTheManagerAsksForIt)
{
    struct Restore {
        bool value = SettingsManager::shared().showPersistentOverlay();
        ~Restore() { SettingsManager::shared().setShowPersistentOverlay(value); }
    } restore;
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent);
        SettingsManager::shared().setShowPersistentOverlay(persistent);
        FakeStatusItem *item = nullptr;
        auto app = makeApp(&item);
        EXPECT_FALSE(app->statusOverlay().isSomePanelVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(app->statusOverlay().isSomePanelVisible(), persistent);
    }
}

TEST(MurmeloAppTest, FakeDownloadBaseSkipsTheReleaseModelCheck)
{
    auto app = std::make_unique<MurmeloApp>(std::make_unique<FakeStatusItem>(), StartupSwitches{true, false});
    EXPECT_FALSE(app->releaseModelCheckStarted());
}

TEST(MurmeloAppTest, StatusMenuCarriesTheApplicationCommands)
{
    FakeStatusItem *item = nullptr;
    auto app = makeApp(&item);
    app->appDelegate().applicationDidFinishLaunching();
    EXPECT_TRUE(item->visible);
    ASSERT_TRUE(item->menu);
    QStringList titles;
    for (QAction *action : item->menu->actions()) {
        if (!action->isSeparator())
            titles.append(action->text());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Settings\u2026"), QStringLiteral("Check for Updates..."),
                                   QStringLiteral("Quit Murmelo")}));
    auto *check = item->menu->findChild<QAction *>(QStringLiteral("menu_check_for_updates"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->isEnabled(), app->updaterService().canCheckForUpdates());

    auto *settings = item->menu->findChild<QAction *>(QStringLiteral("menu_settings"));
    app->mainNavigation().setSelectedSettingsTab(SettingsTab::about);

    SettingsManager::shared().setOnboardingComplete(false);
    settings->trigger();
    EXPECT_FALSE(app->mainNavigation().showingSettingsPopup());
    EXPECT_EQ(app->mainNavigation().selectedSettingsTab(), SettingsTab::about);

    SettingsManager::shared().setOnboardingComplete(true);
    settings->trigger();
    EXPECT_EQ(app->mainNavigation().selectedSettingsTab(), SettingsTab::general);
    EXPECT_TRUE(app->mainNavigation().showingSettingsPopup());
    SettingsManager::shared().setOnboardingComplete(false);
}

TEST(MurmeloAppTest, SettingsFollowUpRunsAfterTheSettingsLoad)
{
    FakeStatusItem *item = nullptr;
    auto app = makeApp(&item);
    EXPECT_FALSE(app->settingsFollowUpDone()); // nothing runs during construction
    for (int i = 0; i < 50 && !app->settingsFollowUpDone(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(app->settingsFollowUpDone());
    EXPECT_TRUE(IOSShareLinkPreloader::shared().isStarted());
    EXPECT_TRUE(BaselineResetNoticePresenter::shared().isStarted());
}

TEST(MurmeloAppTest, WithoutATrayTheItemStaysHidden)
{
    FakeStatusItem *item = nullptr;
    auto app = makeApp(&item, false);
    app->appDelegate().applicationDidFinishLaunching();
    EXPECT_FALSE(item->visible);
}

TEST(AppDelegateTest, OpenSettingsBeforeConfigureAnswersFalse)
{
    AppDelegate delegate(std::make_unique<FakeStatusItem>());
    EXPECT_FALSE(delegate.openSettings(SettingsTab::general));
}

struct RelaunchCase {
    TranscriptionState::Kind state;
    const char *savedRecording;
    bool blocked;
};

class RelaunchBlockedTest : public ::testing::TestWithParam<RelaunchCase> {};

TEST_P(RelaunchBlockedTest, FollowsStateAndSavedRecording)
{
    const RelaunchCase &c = GetParam();
    TranscriptionManager manager;
    manager.updateState(TranscriptionState::make(c.state));
    manager.setProcessingSavedRecordingID(QString::fromLatin1(c.savedRecording));
    EXPECT_EQ(RelaunchBlockedState::isBlocked(manager), c.blocked);
}

using Kind = TranscriptionState::Kind;
INSTANTIATE_TEST_SUITE_P(Cases, RelaunchBlockedTest,
                         ::testing::Values(RelaunchCase{Kind::initializing, "", false},
                                           RelaunchCase{Kind::ready, "", false},
                                           RelaunchCase{Kind::startingRecording, "", true},
                                           RelaunchCase{Kind::recording, "", true},
                                           RelaunchCase{Kind::pausedRecording, "", true},
                                           RelaunchCase{Kind::processing, "", true},
                                           RelaunchCase{Kind::error, "", false},
                                           RelaunchCase{Kind::error, "saved-1", true},
                                           RelaunchCase{Kind::ready, "saved-1", true}));

TEST(UpdaterServiceTest, ManualCheckWaitsWhileRelaunchIsBlocked)
{
    TranscriptionManager manager;
    RelaunchBlockedState blocked(&manager);
    UpdaterService updater(true, 120);
    updater.bindRelaunchBlockedState(&blocked);
    QStringList changes;
    QObject::connect(&blocked, &RelaunchBlockedState::valueChanged,
                     [&changes](bool value) { changes.append(value ? QStringLiteral("on") : QStringLiteral("off")); });

    manager.updateState(TranscriptionState::make(Kind::recording));
    manager.updateState(TranscriptionState::make(Kind::processing)); // still blocked: no second change
    QCoreApplication::processEvents();
    EXPECT_TRUE(updater.isRelaunchBlocked());
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    EXPECT_TRUE(updater.hasDeferredManualCheck());

    manager.updateState(TranscriptionState::make(Kind::ready));
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater.isRelaunchBlocked());
    EXPECT_FALSE(updater.hasDeferredManualCheck());
    EXPECT_EQ(changes, (QStringList{QStringLiteral("on"), QStringLiteral("off")}));
}

} // namespace
