#include "UI/Windows/AnalyticsConsentWindowController.h"
#include "UI/Windows/LicensesWindowController.h"
#include "UI/Windows/MemoryPressureWarningWindowController.h"
#include "UI/Windows/OnboardingProgress.h"
#include "UI/Windows/OnboardingWindowController.h"
#include "UI/Windows/OnboardingWindowModel.h"
#include "UI/Windows/TaskbarPolicy.h"
#include "UI/Windows/WindowControllerSlots.h"
#include "UI/Windows/WindowRouter.h"

#include "Diagnostics/CrashMarker.h"
#include "Platform/fakes/FakeWindowStateHints.h"
#include "Settings/SettingsManager.h"
#include "Support/AppNotificationCenter.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/WindowID.h"

#include "TestSupport/EventLoopWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProperty>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::processEventsFor;
using testing::processEventsUntil;
using namespace std::chrono_literals;

class FakeOnboardingProgress final : public OnboardingProgress {
public:
    QString currentStep() const override { return step; }
    bool microphonePermissionGranted() const override { return granted; }
    void moveTo(const QString &next)
    {
        step = next;
        Q_EMIT currentStepChanged();
    }
    QString step = QStringLiteral("welcome");
    bool granted = false;
};

// --- Taskbar policy -------------------------------------------------------------

TEST(TaskbarPolicyTest, PresenceFollowsTheMainWindowAndTheTray)
{
    struct Case {
        bool mainVisible;
        bool tray;
        TaskbarPolicy::Presence expected;
    };
    const Case cases[] = {
        {true, true, TaskbarPolicy::Presence::regular},
        {false, true, TaskbarPolicy::Presence::accessory},
        {true, false, TaskbarPolicy::Presence::regular},
        // Without a tray the taskbar is the only way back to the application.
        {false, false, TaskbarPolicy::Presence::regular},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskbarPolicy::presence(c.mainVisible, c.tray), c.expected) << c.mainVisible << c.tray;
}

TEST(TaskbarPolicyTest, AuxiliaryWindowsSkipTheTaskbarOnlyWhileTheApplicationIsAnAccessory)
{
    FakeWindowStateHints hints;
    TaskbarPolicy::setTrayAvailable(true);
    QWidget licenses;
    licenses.setObjectName(WindowID::licenses);
    TaskbarPolicy::apply(&licenses);
    EXPECT_TRUE(hints.isSet(licenses.windowHandle(), WindowStateHint::skipTaskbar));

    QWidget main;
    main.setObjectName(WindowID::main);
    main.show();
    TaskbarPolicy::apply(&main);
    EXPECT_FALSE(hints.isSet(main.windowHandle(), WindowStateHint::skipTaskbar));
    TaskbarPolicy::apply(&licenses);
    EXPECT_FALSE(hints.isSet(licenses.windowHandle(), WindowStateHint::skipTaskbar));
    main.hide();

    TaskbarPolicy::setTrayAvailable(false);
    TaskbarPolicy::apply(&licenses);
    EXPECT_FALSE(hints.isSet(licenses.windowHandle(), WindowStateHint::skipTaskbar));
    TaskbarPolicy::setTrayAvailable(true);
}

// --- Notices and memory-pressure windows -----------------------------------------

TEST(LicensesWindowControllerTest, OneWindowWhileOpenAndItsBackButtonClosesIt)
{
    FakeWindowStateHints hints;
    LicensesWindowController controller;
    controller.showWindow();
    HostedWindow *first = controller.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), WindowID::licenses);
    EXPECT_EQ(first->size(), LicensesWindowController::contentSize);
    controller.showWindow();
    EXPECT_EQ(controller.window(), first);

    auto *back = first->findChild<QPushButton *>(QStringLiteral("licenses_view_action"));
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_EQ(controller.window(), nullptr);
    controller.showWindow();
    EXPECT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
}

TEST(MemoryPressureWarningWindowControllerTest, LivesExactlyWhileTheFlagIsSet)
{
    FakeWindowStateHints hints;
    QProperty<bool> showing {false};
    MemoryPressureWarningWindowController controller {QBindable<bool>(&showing)};
    processEventsFor(20ms);
    controller.showWindow();
    EXPECT_EQ(controller.window(), nullptr) << "a show while the flag is clear does nothing";

    // Set and cleared before the queued deliveries run: nothing opens.
    showing = true;
    showing = false;
    processEventsFor(20ms);
    EXPECT_EQ(controller.window(), nullptr);

    showing = true;
    ASSERT_TRUE(processEventsUntil([&] { return controller.window() != nullptr; }));
    HostedWindow *window = controller.window();
    EXPECT_EQ(window->objectName(), WindowID::memoryPressureWarning);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(hints.isSet(window->windowHandle(), WindowStateHint::sticky));

    auto *dismiss = window->findChild<QPushButton *>(QStringLiteral("memory_pressure_warning_view_action"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_FALSE(showing.value());
    EXPECT_TRUE(processEventsUntil([&] { return controller.window() == nullptr; }));
}

// --- Onboarding window ---------------------------------------------------------

class OnboardingWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override { SettingsManager::shared().setOnboardingComplete(false); }
    void TearDown() override { SettingsManager::shared().setOnboardingComplete(false); }

    std::unique_ptr<OnboardingWindowController> make()
    {
        return std::make_unique<OnboardingWindowController>(
            SettingsManager::shared(), progress, [this] { ++terminated; });
    }

    FakeWindowStateHints hints;
    FakeOnboardingProgress progress;
    int terminated = 0;
};

TEST_F(OnboardingWindowControllerTest, ShowsOneCentredWindowOnlyWhileOnboardingIsUnfinished)
{
    auto controller = make();
    controller->showWindow();
    HostedWindow *window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), WindowID::onboarding);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Murmelo Setup"));
    EXPECT_EQ(window->size(), OnboardingWindowController::contentSize);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window->geometry().center().x() - visible.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - visible.center().y()), 1);
    EXPECT_TRUE(hints.isSet(window->windowHandle(), WindowStateHint::sticky));
    controller->showWindow();
    EXPECT_EQ(controller->window(), window);

    SettingsManager::shared().setOnboardingComplete(true);
    EXPECT_TRUE(processEventsUntil([&] { return controller->window() == nullptr; }))
        << "completing onboarding closes the window without asking";
    EXPECT_EQ(controller->closeConfirmation(), nullptr);
    controller->showWindow();
    EXPECT_EQ(controller->window(), nullptr);
}

TEST_F(OnboardingWindowControllerTest, LevelFollowsTheStep)
{
    struct Case {
        const char *step;
        bool floats;
    };
    const Case cases[] = {{"permissions", false}, {"account", false}, {"liveTest", false}, {"privacy", true},
        {"tryIt", true}, {"shortcutTest", true}};
    auto controller = make();
    controller->showWindow();
    for (const Case &c : cases) {
        progress.moveTo(QString::fromLatin1(c.step));
        processEventsFor(10ms);
        EXPECT_EQ(bool(controller->window()->windowFlags() & Qt::WindowStaysOnTopHint), c.floats) << c.step;
        EXPECT_TRUE(controller->window()->isVisible()) << c.step;
    }
}

TEST_F(OnboardingWindowControllerTest, LeavingTheAccountStepBringsAHiddenWindowBack)
{
    progress.step = QStringLiteral("account");
    auto controller = make();
    progress.moveTo(QStringLiteral("permissions"));
    processEventsFor(10ms);
    EXPECT_NE(controller->window(), nullptr) << "absent window, account left: shown";
    controller->window()->hide();
    progress.moveTo(QStringLiteral("privacy"));
    processEventsFor(10ms);
    EXPECT_FALSE(controller->window()->isVisible()) << "between two other steps: never";
    progress.moveTo(QStringLiteral("account"));
    processEventsFor(10ms);
    EXPECT_FALSE(controller->window()->isVisible()) << "into account: never";
}

TEST_F(OnboardingWindowControllerTest, RequestNotificationShowsTheWindowUnlessOnboardingIsComplete)
{
    auto controller = make();
    AppNotificationCenter::postRequestOnboarding();
    EXPECT_TRUE(processEventsUntil([&] { return controller->window() != nullptr; }));
    controller->closeWindow();
    SettingsManager::shared().setOnboardingComplete(true);
    AppNotificationCenter::postRequestOnboarding();
    processEventsFor(20ms);
    EXPECT_EQ(controller->window(), nullptr);
}

TEST_F(OnboardingWindowControllerTest, UserCloseAsksFirstStayKeepsTheWindowQuitTerminates)
{
    auto controller = make();
    controller->showWindow();
    HostedWindow *window = controller->window();
    EXPECT_FALSE(window->close()) << "a close before setup is finished is refused";
    EXPECT_TRUE(window->isVisible());
    QMessageBox *box = controller->closeConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Exit Murmelo Setup?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("You'll need to complete setup before using Murmelo."));
    EXPECT_TRUE(controller->model().showCloseConfirmation());
    auto *stay = box->findChild<QPushButton *>(QStringLiteral("onboarding_exit_stay"));
    ASSERT_NE(stay, nullptr);
    stay->click();
    EXPECT_TRUE(processEventsUntil([&] { return controller->closeConfirmation() == nullptr; }));
    EXPECT_FALSE(controller->model().showCloseConfirmation());
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());

    EXPECT_FALSE(window->close());
    ASSERT_NE(controller->closeConfirmation(), nullptr);
    auto *quit
        = controller->closeConfirmation()->findChild<QPushButton *>(QStringLiteral("onboarding_exit_quit"));
    ASSERT_NE(quit, nullptr);
    quit->click();
    EXPECT_EQ(terminated, 1);
    QFile marker(CrashMarker::shared().fileURL());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_TRUE(marker.readAll().contains("onboarding_exit")) << "the quit request is recorded first";
}

TEST_F(OnboardingWindowControllerTest, AnApplicationQuitIsNeverHeldUpByTheConfirmation)
{
    auto controller = make();
    controller->showWindow();
    // What QCoreApplication::quit() sends; the close of every window follows it.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(controller->window()->close());
    EXPECT_EQ(controller->closeConfirmation(), nullptr);
}

TEST_F(OnboardingWindowControllerTest, CloseWindowNeverAsks)
{
    auto controller = make();
    controller->showWindow();
    controller->closeWindow();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->closeConfirmation(), nullptr);
    EXPECT_FALSE(controller->model().showCloseConfirmation());
}

// --- Analytics consent window ----------------------------------------------------

TEST(AnalyticsConsentWindowControllerTest, AnActivePromptOpensOneCentredWindowUntilItEnds)
{
    FakeWindowStateHints hints;
    QProperty<bool> active {true};
    AnalyticsConsentWindowController controller {QBindable<bool>(&active)};
    ASSERT_TRUE(processEventsUntil([&] { return controller.window() != nullptr; }))
        << "a prompt active at creation opens the window with no further event";
    HostedWindow *window = controller.window();
    EXPECT_EQ(window->objectName(), WindowID::analyticsConsent);
    EXPECT_EQ(window->size(), AnalyticsConsentWindowController::contentSize);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window->geometry().center().x() - visible.center().x()), 1);
    EXPECT_TRUE(controller.isBringToFrontTimerRunning());
    controller.showPrompt();
    EXPECT_EQ(controller.window(), window) << "a second show reuses the window";

    window->close();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(controller.isBringToFrontTimerRunning());
    processEventsFor(20ms);
    EXPECT_EQ(controller.window(), nullptr) << "closed while active: it does not come back by itself";
    controller.showPrompt();
    ASSERT_NE(controller.window(), nullptr);

    active = false;
    EXPECT_TRUE(processEventsUntil([&] { return controller.window() == nullptr; }));
    EXPECT_FALSE(controller.isBringToFrontTimerRunning());
    controller.showPrompt();
    EXPECT_EQ(controller.window(), nullptr) << "a show without an active prompt is ignored";
}

// --- Slots and the router --------------------------------------------------------

TEST(WindowControllerSlotsTest, RouterRequestsReachTheControllersInTheSlots)
{
    FakeWindowStateHints hints;
    WindowRouter::reset();
    WindowControllerSlots &slots_ = WindowControllerSlots::shared();
    const WindowControllerSlots saved = slots_;
    const WindowRouter::Shell savedShell = WindowRouter::shell();
    WindowRouter::Shell shell;
    shell.showLicenses = [] {
        if (auto *c = WindowControllerSlots::shared().licensesWindowController.data())
            c->showWindow();
    };
    shell.showAnalyticsConsent = [] {
        if (auto *c = WindowControllerSlots::shared().analyticsConsentWindowController.data())
            c->showPrompt();
    };
    WindowRouter::setShell(shell);
    slots_ = {};
    WindowRouter::handleWindowRequest(WindowID::licenses, nullptr);
    WindowRouter::handleWindowRequest(WindowID::analyticsConsent, nullptr);
    processEventsFor(10ms);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible() && widget->objectName() == WindowID::licenses);

    LicensesWindowController licenses;
    QProperty<bool> active {false};
    AnalyticsConsentWindowController consent {QBindable<bool>(&active)};
    slots_.licensesWindowController = &licenses;
    slots_.analyticsConsentWindowController = &consent;
    WindowRouter::reset();
    WindowRouter::handleWindowRequest(WindowID::licenses, nullptr);
    EXPECT_NE(licenses.window(), nullptr);
    WindowRouter::handleWindowRequest(WindowID::analyticsConsent, nullptr);
    EXPECT_EQ(consent.window(), nullptr) << "no active prompt: the consent window stays closed";

    slots_ = saved;
    WindowRouter::setShell(savedShell);
    WindowRouter::reset();
}

} // namespace
} // namespace murmelo
