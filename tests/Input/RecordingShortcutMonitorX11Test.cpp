// The shortcut monitor over the real X11 input source (Xvfb with openbox). Keys are
// typed through XTest by a second X client; the gesture timers run on a manual clock
// so no outcome depends on how fast the machine is.

#include "Input/RecordingShortcutMonitor.h"
#include "Platform/fakes/FakePermissionHelper.h"
#include "Platform/fakes/FakeSessionLockState.h"
#include "Platform/linux/X11GlobalInputSource.h"
#include "Platform/linux/XTestKeystrokePoster.h"
#include "Support/Async/ManualClock.h"
#include "TestSupport/EventLoopWait.h"
#include "TestSupport/XDesktopSession.h"

#include "Settings/SettingsTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace murmelo;
using namespace murmelo::testing;
using namespace std::chrono_literals;

namespace {

using A = RecordingShortcutAction;
using Src = RecordingShortcutSource;

const A pressBegan = A::pressBegan(Src::recordingShortcut);
const A holdBegan = A::holdBegan();
const A holdEnded = A::holdEnded();
const A tap = A::tap(Src::recordingShortcut);

class MonitorX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_desktop = new XDesktopSession; }
    static void TearDownTestSuite()
    {
        delete s_desktop;
        s_desktop = nullptr;
    }

    void SetUp() override
    {
        if (!s_desktop->isRunning())
            GTEST_SKIP() << "no X desktop: " << s_desktop->failure().toStdString();
        settings = &harness.start();
        source = std::make_unique<X11GlobalInputSource>(s_desktop->display());
        ASSERT_TRUE(source->isAvailable());
        QObject::connect(
            source.get(), &GlobalInputSource::inputEvent, [this](const GlobalInputEvent &) { ++seen; });
        poster = XOpenDisplay(s_desktop->display().toLocal8Bit().constData());
        ASSERT_NE(poster, nullptr);
        monitor = std::make_unique<RecordingShortcutMonitor>(RecordingShortcutMonitor::Dependencies {
            *settings, *source, std::make_shared<FakePermissionHelper>(), clock, &lock, QProcessEnvironment(),
            [this](const TrackedError &) { ++reports; }, [](auto &&...) {}});
        QObject::connect(
            monitor.get(), &RecordingShortcutMonitor::action, [this](const A &a) { actions.append(a); });
        monitor->restartMonitoring(RestartReason::startMonitoring);
        ASSERT_TRUE(monitor->isMonitoringHealthy());
    }
    void TearDown() override
    {
        monitor.reset();
        source.reset();
        if (poster)
            XCloseDisplay(poster);
    }

    // Types through the second client and waits until our source has read it.
    void key(KeySym symbol, bool press)
    {
        const int before = seen;
        XTestFakeKeyEvent(poster, XKeysymToKeycode(poster, symbol), press ? True : False, CurrentTime);
        XSync(poster, False);
        processEventsUntil([&] { return seen > before; }, 2s);
    }
    // The same for a key our source does not watch now (no raw events selected).
    void unwatchedKey(KeySym symbol, bool press)
    {
        XTestFakeKeyEvent(poster, XKeysymToKeycode(poster, symbol), press ? True : False, CurrentTime);
        XSync(poster, False);
        processEventsFor(20ms);
    }
    void advance(std::chrono::milliseconds total)
    {
        for (auto done = 0ms; done < total; done += 10ms) {
            clock.advance(10ms);
            for (int round = 0; round < 3; ++round)
                QCoreApplication::processEvents();
        }
    }

    static inline XDesktopSession *s_desktop = nullptr;
    SettingsHarness harness;
    SettingsManager *settings = nullptr;
    ManualClock clock;
    FakeSessionLockState lock;
    std::unique_ptr<X11GlobalInputSource> source;
    Display *poster = nullptr;
    std::unique_ptr<RecordingShortcutMonitor> monitor;
    QList<A> actions;
    int seen = 0;
    int reports = 0;
};

TEST_F(MonitorX11Test, ControlHoldRecordsUntilReleaseAndATapToggles)
{
    key(XK_Control_L, true);
    advance(2s);
    key(XK_Control_L, false);
    EXPECT_EQ(actions, (QList<A> {pressBegan, holdBegan, holdEnded}));

    actions.clear();
    key(XK_Control_R, true);
    advance(50ms);
    key(XK_Control_R, false);
    advance(1s);
    EXPECT_EQ(actions, (QList<A> {pressBegan, holdBegan, tap}));
}

TEST_F(MonitorX11Test, QuickCopyAndOurOwnPasteStartNothing)
{
    key(XK_Control_L, true);
    advance(30ms);
    key(XK_c, true);
    key(XK_c, false);
    advance(1s);
    key(XK_Control_L, false);
    advance(1s);
    EXPECT_TRUE(actions.isEmpty());

    XTestKeystrokePoster paste(s_desktop->display());
    monitor->attachKeystrokePoster(paste);
    KeystrokePoster::Keystroke controlV;
    controlV.modifiers = {KeystrokePoster::controlKey};
    controlV.key = KeystrokePoster::vKey;
    ASSERT_FALSE(paste.post(controlV).has_value());
    processEventsFor(200ms);
    advance(1s);
    EXPECT_TRUE(actions.isEmpty());
}

// A paste or Return posted while the user holds the hold shortcut lets the held
// modifier go for the keystroke and presses it again: that is not the user letting go.
TEST_F(MonitorX11Test, OurKeystrokeDuringAHoldDoesNotEndIt)
{
    XTestKeystrokePoster poster(s_desktop->display());
    monitor->attachKeystrokePoster(poster);
    key(XK_Control_L, true);
    advance(2s);
    ASSERT_EQ(actions, (QList<A> {pressBegan, holdBegan}));

    KeystrokePoster::Keystroke enter;
    enter.key = KeystrokePoster::returnKey;
    ASSERT_FALSE(poster.post(enter).has_value());
    processEventsFor(200ms);
    advance(1s);
    EXPECT_EQ(actions, (QList<A> {pressBegan, holdBegan}));

    key(XK_Control_L, false);
    EXPECT_EQ(actions, (QList<A> {pressBegan, holdBegan, holdEnded}));
}

TEST_F(MonitorX11Test, KeyShortcutWorksWithNumLockAndAfterLockAndSettingsChanges)
{
    settings->setRecordingHotkey(Hotkey::appStoreRecordingHotkey());
    ASSERT_TRUE(monitor->isMonitoringHealthy());
    unwatchedKey(XK_Num_Lock, true);
    unwatchedKey(XK_Num_Lock, false);
    const auto typeControlShiftD = [this] {
        unwatchedKey(XK_Control_L, true);
        unwatchedKey(XK_Shift_L, true);
        key(XK_d, true);
        advance(50ms);
        key(XK_d, false);
        unwatchedKey(XK_Shift_L, false);
        unwatchedKey(XK_Control_L, false);
        advance(1s);
    };
    typeControlShiftD();
    EXPECT_EQ(actions, (QList<A> {pressBegan, holdBegan, tap}));

    actions.clear();
    lock.setLocked(true);
    typeControlShiftD();
    EXPECT_TRUE(actions.isEmpty()) << "nothing while locked";
    lock.setLocked(false);
    typeControlShiftD();
    EXPECT_EQ(actions, (QList<A> {pressBegan, holdBegan, tap}));

    actions.clear();
    monitor->restartMonitoring(RestartReason::wake);
    typeControlShiftD();
    EXPECT_EQ(actions, (QList<A> {pressBegan, holdBegan, tap}));
    unwatchedKey(XK_Num_Lock, true);
    unwatchedKey(XK_Num_Lock, false);
    EXPECT_EQ(reports, 0);
}

} // namespace
