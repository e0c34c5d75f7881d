#include "Input/RecordingShortcutInput.h"
#include "Input/RecordingShortcutGestures.h"
#include "Support/Async/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

using A = RecordingShortcutAction;
using Src = RecordingShortcutSource;
using K = HotkeyModifierKind;
using S = HotkeyModifierSide;
using T = GlobalInputEvent::Type;

const A pressBegan = A::pressBegan(Src::recordingShortcut);
const A holdBegan = A::holdBegan();
const A holdEnded = A::holdEnded();
const A tap = A::tap(Src::recordingShortcut);

constexpr quint16 leftControl = 59;
constexpr quint16 rightControl = 62;
constexpr quint16 leftShift = 56;
constexpr quint16 keyC = 8;

class InputFixture {
public:
    InputFixture()
    {
        input.modifierMonitoring = true;
        input.mouseMonitoring = true;
    }
    void key(quint16 code, bool down, bool repeat = false)
    {
        GlobalInputEvent event;
        event.type = down ? T::keyDown : T::keyUp;
        event.keyCode = code;
        event.rawKeyCode = code;
        event.isRepeat = repeat;
        input.handleEvent(event);
    }
    void button(int number, bool down)
    {
        GlobalInputEvent event;
        event.type = down ? T::buttonDown : T::buttonUp;
        event.buttonNumber = number;
        input.handleEvent(event);
    }
    void advance(std::chrono::milliseconds total)
    {
        for (auto done = 0ms; done < total; done += 1ms) {
            clock.advance(1ms);
            for (int round = 0; round < 3; ++round)
                QCoreApplication::processEvents();
        }
    }

    ManualClock clock;
    QList<A> actions;
    RecordingShortcutGestures gestures {clock, [this](const A &action) { actions.append(action); }};
    RecordingShortcutInput input {gestures, clock};
};

TEST(RecordingShortcutInputTest, HoldingControlRecordsUntilRelease)
{
    InputFixture f;
    f.key(leftControl, true);
    f.advance(149ms);
    EXPECT_TRUE(f.actions.isEmpty()) << "nothing before the modifiers settle";
    f.advance(2ms);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan}));
    for (int i = 0; i < 20; ++i) {
        f.key(leftControl, true, true);
        f.advance(100ms);
    }
    f.key(leftControl, false);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, holdEnded}));
}

TEST(RecordingShortcutInputTest, QuickControlTapToggles)
{
    InputFixture f;
    f.key(leftControl, true);
    f.advance(80ms);
    f.key(leftControl, false);
    f.advance(500ms);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, tap}));
}

TEST(RecordingShortcutInputTest, ChordsNeverStartARecording)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds beforeOther;
        quint16 other;
        QList<A> expected;
    };
    const QList<Case> cases {
        {"Ctrl then C quickly", 60ms, keyC, {}},
        {"Ctrl then C slowly", 600ms, keyC, {pressBegan, holdBegan, holdEnded}},
        {"Ctrl then Shift quickly", 60ms, leftShift, {}},
        {"Ctrl then Shift slowly", 600ms, leftShift, {pressBegan, holdBegan, holdEnded}},
    };
    for (const Case &c : cases) {
        InputFixture f;
        f.key(leftControl, true);
        f.advance(c.beforeOther);
        f.key(c.other, true);
        f.advance(100ms);
        f.key(c.other, false);
        f.advance(1000ms) /* Ctrl still held after the chord */;
        f.key(leftControl, false);
        f.advance(1000ms);
        EXPECT_EQ(f.actions, c.expected) << c.name;
    }
}

TEST(RecordingShortcutInputTest, NoPressWhileAnotherKeyIsHeld)
{
    InputFixture f;
    f.key(keyC, true);
    f.key(leftControl, true);
    f.advance(500ms);
    f.key(leftControl, false);
    f.key(keyC, false);
    f.advance(500ms);
    EXPECT_TRUE(f.actions.isEmpty());
}

TEST(RecordingShortcutInputTest, SidesAreTold)
{
    InputFixture f;
    f.input.recordingHotkey = Hotkey({HotkeyPart::modifier(K::control, S::right)});
    f.key(leftControl, true);
    f.advance(500ms);
    f.key(leftControl, false);
    EXPECT_TRUE(f.actions.isEmpty()) << "left Control is not right Control";
    f.key(rightControl, true);
    f.advance(500ms);
    f.key(rightControl, false);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, holdEnded}));
}

TEST(RecordingShortcutInputTest, ReleasingAnExtraModifierPressesTheShortcut)
{
    InputFixture f;
    f.input.recordingHotkey = Hotkey({HotkeyPart::modifier(K::option)});
    f.key(leftShift, true);
    f.key(58, true);
    f.advance(500ms);
    EXPECT_TRUE(f.actions.isEmpty());
    f.key(leftShift, false);
    f.advance(500ms);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan}));
}

TEST(RecordingShortcutInputTest, MouseHoldIsEndedOnlyByTheButton)
{
    InputFixture f;
    f.input.recordingMouseShortcut = RecordingMouseShortcut {3};
    f.button(2, true);
    f.button(2, false);
    EXPECT_TRUE(f.actions.isEmpty()) << "another button";
    f.button(3, true);
    f.advance(500ms);
    f.key(leftShift, true);
    f.key(leftShift, false);
    f.key(leftControl, true);
    f.advance(500ms);
    f.key(leftControl, false);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan})) << "modifiers do not end the mouse hold";
    f.button(3, false);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, holdEnded}));
}

TEST(RecordingShortcutInputTest, CaptureCancelsAndHotKeyNeedsItsOwnRelease)
{
    InputFixture f;
    f.input.recordingHotkey = Hotkey::appStoreRecordingHotkey();
    f.input.handleHotKeyTransition(CarbonHotKeyKind::recording, true);
    f.input.handleHotKeyTransition(CarbonHotKeyKind::recording, true);
    f.advance(500ms);
    f.key(leftControl, false) /* modifier-only evaluation is off for a key shortcut */;
    f.input.handleHotKeyTransition(CarbonHotKeyKind::recording, false);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, holdEnded}));

    f.actions.clear();
    bool capturing = false;
    f.input.isCaptureActive = [&capturing] { return capturing; };
    f.input.handleHotKeyTransition(CarbonHotKeyKind::recording, true);
    capturing = true;
    GlobalInputEvent release;
    release.type = T::hotKeyUp;
    release.hotKeyId = 1;
    f.input.handleEvent(release);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, holdEnded}));
}

TEST(RecordingShortcutInputTest, ToggleShortcutInSplitMode)
{
    InputFixture f;
    f.gestures.splitHotkeysEnabled = true;
    f.input.recordingHotkey = Hotkey::appStoreRecordingHotkey();
    f.input.toggleHotkey = Hotkey::defaultToggleHotkey();
    f.key(leftControl, true);
    f.advance(300ms);
    f.key(leftControl, false);
    f.advance(300ms);
    EXPECT_EQ(f.actions, QList<A> {A::tap(Src::splitToggleShortcut)});
    f.input.handleHotKeyTransition(CarbonHotKeyKind::toggle, true);
    EXPECT_EQ(f.actions.size(), 2);
    f.gestures.splitHotkeysEnabled = false;
    f.input.handleHotKeyTransition(CarbonHotKeyKind::toggle, false);
    f.input.handleHotKeyTransition(CarbonHotKeyKind::toggle, true);
    EXPECT_EQ(f.actions.size(), 2) << "toggle events are ignored outside split mode";
}

} // namespace
