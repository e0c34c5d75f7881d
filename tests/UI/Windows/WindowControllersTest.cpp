#include "UI/Windows/FloatingPanelWindowController.h"
#include "UI/Windows/MainWindowController.h"

#include "Settings/SettingsManager.h"
#include "Support/AppNotificationCenter.h"
#include "UI/Kit/ThemeProvider.h"
#include "UI/MainWindow/MainNavigation.h"
#include "UI/MainWindow/MainWindowView.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/MeetingsViewModel.h"
#include "UI/Windows/WindowID.h"

#include "TestSupport/EventLoopWait.h"

#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::processEventsFor;
using testing::processEventsUntil;
using namespace std::chrono_literals;

class VisibilitySource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged BINDABLE bindableVisible)
public:
    bool visible() const { return m_visible; }
    void setVisible(bool value) { m_visible = value; }
    QBindable<bool> bindableVisible() { return &m_visible; }
Q_SIGNALS:
    void visibleChanged();

private:
    Q_OBJECT_BINDABLE_PROPERTY(VisibilitySource, bool, m_visible, &VisibilitySource::visibleChanged)
};

struct PanelFixture {
    explicit PanelFixture(WindowControllerScaffolding::FloatingPanelAppearancePreset preset
        = WindowControllerScaffolding::FloatingPanelAppearancePreset::standard)
        : controller(source.bindableVisible(),
            {.shouldShow = [this] { return allowed; },
                .identifier = WindowID::memoryPressureWarning,
                .contentRect = QRect(0, 0, 320, 200),
                .appearancePreset = preset,
                .title = std::nullopt,
                .content =
                    [this] {
                        ++built;
                        return new QLabel(QStringLiteral("content"));
                    }})
    {
    }
    VisibilitySource source;
    bool allowed = true;
    int built = 0;
    FloatingPanelWindowController controller;
};

TEST(FloatingPanelWindowControllerTest, FollowsTheSourceAndDropsEqualValues)
{
    PanelFixture panel;
    processEventsFor(20ms);
    EXPECT_EQ(panel.controller.window(), nullptr) << "the initial false closes nothing and builds nothing";
    panel.source.setVisible(true);
    EXPECT_EQ(panel.controller.window(), nullptr) << "values arrive on the next turn";
    ASSERT_TRUE(processEventsUntil([&] { return panel.controller.window() != nullptr; }));
    HostedWindow *window = panel.controller.window();
    EXPECT_EQ(window->objectName(), WindowID::memoryPressureWarning);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(processEventsUntil([&] { return window->windowOpacity() == 1.0; }));
    panel.source.setVisible(false);
    ASSERT_TRUE(processEventsUntil([&] { return panel.controller.window() == nullptr; }));
    panel.source.setVisible(true);
    ASSERT_TRUE(processEventsUntil([&] { return panel.controller.window() != nullptr; }));
    EXPECT_EQ(panel.built, 2) << "a closed window is never reused";
}

TEST(FloatingPanelWindowControllerTest, ShouldShowGuardsTheShowAndTheFadeIn)
{
    PanelFixture panel;
    processEventsFor(20ms); // the source's initial false
    panel.allowed = false;
    panel.controller.showWindow();
    EXPECT_EQ(panel.controller.window(), nullptr);
    EXPECT_EQ(panel.built, 0);

    panel.allowed = true;
    panel.controller.showWindow();
    ASSERT_NE(panel.controller.window(), nullptr);
    EXPECT_EQ(panel.controller.window()->windowOpacity(), 0.0);
    panel.allowed = false;
    processEventsFor(30ms);
    EXPECT_EQ(panel.controller.window()->windowOpacity(), 0.0) << "no fade-in once showing is refused";

    panel.allowed = true;
    panel.controller.showWindow();
    EXPECT_EQ(panel.built, 1) << "a second show reuses the window";
}

TEST(FloatingPanelWindowControllerTest, AUserCloseForgetsTheWindowAndKeepsTheSource)
{
    PanelFixture panel(WindowControllerScaffolding::FloatingPanelAppearancePreset::titledAuxiliary);
    processEventsFor(20ms);
    panel.controller.showWindow();
    ASSERT_NE(panel.controller.window(), nullptr);
    panel.controller.window()->close();
    EXPECT_EQ(panel.controller.window(), nullptr);
    EXPECT_FALSE(panel.source.visible());
    panel.controller.closeWindow();
    panel.controller.showWindow();
    EXPECT_EQ(panel.built, 2);
}

TEST(FloatingPanelWindowControllerTest, AMovedWindowIsPutBackUnlessItFloatsAsAWindow)
{
    using Preset = WindowControllerScaffolding::FloatingPanelAppearancePreset;
    for (const auto &[preset, putBack] :
        {std::pair {Preset::standard, true}, {Preset::windowedFloating, false}}) {
        PanelFixture panel(preset);
        processEventsFor(20ms);
        panel.controller.showWindow();
        HostedWindow *window = panel.controller.window();
        const QRect target = window->geometry();
        window->move(target.topLeft() + QPoint(40, 40));
        processEventsFor(400ms);
        EXPECT_EQ(window->geometry() == target, putBack)
            << WindowControllerScaffolding::logName(preset).toStdString();
    }
}

TEST(WindowScaffoldingTest, HostedContentTakesTheThemeColours)
{
    ThemeProvider::shared().setColorScheme(ColorScheme::light);
    std::unique_ptr<HostedWindow> window(WindowControllerScaffolding::makeHostedWindow(
        WindowID::licenses, std::nullopt, QRect(0, 0, 200, 100), [] { return new QLabel; }));
    EXPECT_EQ(
        window->palette().color(QPalette::Window), ThemeProvider::shared().theme().windowBackground.color());
    EXPECT_EQ(window->content()->palette().color(QPalette::WindowText),
        ThemeProvider::shared().theme().textPrimary.color());
    EXPECT_TRUE(window->windowTitle().isEmpty());
    ThemeProvider::shared().setColorScheme(ColorScheme::dark);
}

class ScriptedMeetings final : public MeetingsViewModel {
public:
    QCoro::Task<void> configure(TranscriptionManager *) override
    {
        ++configured;
        co_return;
    }
    QCoro::Task<StartRecordingResult> startRecording() override
    {
        ++starts;
        co_return result;
    }
    StartRecordingResult result = StartRecordingResult::started;
    int configured = 0;
    int starts = 0;
};

class MainWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override { SettingsManager::shared().setOnboardingComplete(true); }
    void TearDown() override { SettingsManager::shared().setOnboardingComplete(false); }

    MainNavigation navigation;
    std::shared_ptr<ScriptedMeetings> meetings = std::make_shared<ScriptedMeetings>();
    MainWindowController controller {nullptr, &navigation, meetings};
};

TEST_F(MainWindowControllerTest, OneWindowUntilClosedThenAFreshViewOnTheHeldDestination)
{
    EXPECT_FALSE(controller.isWindowOpen());
    EXPECT_FALSE(controller.ensureMovesToActiveSpace());
    QSignalSpy openChanges(&controller, &MainWindowController::windowOpenChanged);
    controller.showWindow();
    HostedWindow *first = controller.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), WindowID::main);
    EXPECT_EQ(first->size(), MainWindowController::contentSize);
    EXPECT_EQ(first->minimumSize(), MainWindowController::minimumContentSize);
    EXPECT_TRUE(controller.ensureMovesToActiveSpace());
    EXPECT_FALSE(controller.ensureMovesToActiveSpace());
    controller.showWindow();
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(openChanges.size(), 1);

    navigation.setSelectedTab(MainTab::stats);
    first->close();
    EXPECT_FALSE(controller.isWindowOpen());
    EXPECT_EQ(openChanges.size(), 2);
    controller.showWindow();
    auto *view = qobject_cast<MainWindowView *>(controller.window()->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->destinationTitle(), QStringLiteral("Stats"));
    controller.closeWindow();
    EXPECT_FALSE(controller.isWindowOpen());
}

TEST_F(MainWindowControllerTest, AMinimisedWindowComesBack)
{
    controller.showWindow();
    controller.window()->showMinimized();
    controller.showWindow();
    EXPECT_FALSE(controller.window()->isMinimized());
    EXPECT_TRUE(controller.window()->isVisible());
}

TEST_F(MainWindowControllerTest, MeetingRecordingOpensMeetingsOnlyWhenTheStartIsRefused)
{
    using Result = MeetingsViewModel::StartRecordingResult;
    const std::pair<Result, bool> cases[] = {{Result::started, false}, {Result::starting, false},
        {Result::alreadyRecording, true}, {Result::busy, true}, {Result::failed, true}};
    for (const auto &[result, opens] : cases) {
        controller.closeWindow();
        navigation.setSelectedTab(MainTab::history);
        meetings->result = result;
        const int startsBefore = meetings->starts;
        controller.startMeetingRecording();
        ASSERT_TRUE(processEventsUntil([&] { return meetings->starts == startsBefore + 1; }));
        processEventsFor(10ms);
        EXPECT_EQ(controller.isWindowOpen(), opens) << int(result);
        EXPECT_EQ(navigation.selectedTab() == MainTab::meetings, opens) << int(result);
    }
}

TEST_F(MainWindowControllerTest, MeetingRecordingBeforeOnboardingAsksForOnboardingOnly)
{
    SettingsManager::shared().setOnboardingComplete(false);
    QSignalSpy onboarding(&AppNotificationCenter::shared(), &AppNotificationCenter::requestOnboarding);
    controller.startMeetingRecording();
    ASSERT_TRUE(processEventsUntil([&] { return onboarding.size() == 1; }));
    EXPECT_EQ(meetings->starts, 0);
    EXPECT_FALSE(controller.isWindowOpen());
}

} // namespace
} // namespace murmelo

#include "WindowControllersTest.moc"
