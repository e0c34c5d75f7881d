// The X11 input source against a real X server (Xvfb with openbox). Input is posted
// through XTest by a second X client, as another program would.

#include "Platform/linux/X11GlobalInputSource.h"
#include "Platform/linux/X11KeyNames.h"
#include "Platform/linux/XTestKeystrokePoster.h"
#include "TestSupport/EventLoopWait.h"
#include "TestSupport/XDesktopSession.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace murmelo;
using namespace murmelo::testing;
using namespace std::chrono_literals;

namespace {

using T = GlobalInputEvent::Type;

constexpr quint16 macD = 2;
constexpr quint16 macK = 40;
constexpr int badAccess = 10;

// A second X client that types and clicks.
class InputPoster {
public:
    explicit InputPoster(const QString &display)
        : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
    }
    ~InputPoster()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display *display() const { return m_display; }
    int keycode(KeySym symbol) const { return XKeysymToKeycode(m_display, symbol); }
    void key(KeySym symbol, bool press) { keycodeEvent(keycode(symbol), press); }
    void keycodeEvent(int code, bool press)
    {
        XTestFakeKeyEvent(m_display, code, press ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void tap(KeySym symbol)
    {
        key(symbol, true);
        key(symbol, false);
    }
    void button(int number, bool press)
    {
        XTestFakeButtonEvent(m_display, number, press ? True : False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display *m_display;
};

class X11GlobalInputSourceTest : public ::testing::Test {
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
        source = std::make_unique<X11GlobalInputSource>(s_desktop->display());
        ASSERT_TRUE(source->isAvailable());
        poster = std::make_unique<InputPoster>(s_desktop->display());
        ASSERT_NE(poster->display(), nullptr);
        QObject::connect(source.get(), &GlobalInputSource::inputEvent,
            [this](const GlobalInputEvent &event) { events.append(event); });
    }
    void TearDown() override
    {
        source.reset();
        poster.reset();
    }

    // Waits until `count` events of `type` arrived.
    bool waitFor(T type, int count = 1)
    {
        return processEventsUntil([&] { return countOf(type) >= count; }, 5s);
    }
    int countOf(T type) const
    {
        return int(
            std::count_if(events.cbegin(), events.cend(), [type](const auto &e) { return e.type == type; }));
    }
    void settle() { processEventsFor(200ms); }

    static inline XDesktopSession *s_desktop = nullptr;
    std::unique_ptr<X11GlobalInputSource> source;
    std::unique_ptr<InputPoster> poster;
    QList<GlobalInputEvent> events;
};

TEST_F(X11GlobalInputSourceTest, HotKeyFiresWithNumLockAndCapsLockOn)
{
    HotKeyCombination controlShiftD;
    controlShiftD.keyCode = macD;
    controlShiftD.control = controlShiftD.shift = true;
    ASSERT_EQ(source->registerHotKey(1, controlShiftD), GlobalInputSource::statusOk);

    poster->tap(XK_Num_Lock);
    poster->tap(XK_Caps_Lock);
    poster->key(XK_Control_L, true);
    poster->key(XK_Shift_L, true);
    poster->key(XK_d, true);
    poster->key(XK_d, false);
    poster->key(XK_Shift_L, false);
    poster->key(XK_Control_L, false);
    poster->tap(XK_Num_Lock);
    poster->tap(XK_Caps_Lock);
    ASSERT_TRUE(waitFor(T::hotKeyUp));
    EXPECT_EQ(countOf(T::hotKeyDown), 1);
    EXPECT_EQ(events.first().hotKeyId, 1u);

    // D without the modifiers is not the hot key.
    events.clear();
    poster->tap(XK_d);
    settle();
    EXPECT_EQ(countOf(T::hotKeyDown), 0);

    source->unregisterHotKey(1);
    poster->key(XK_Control_L, true);
    poster->key(XK_Shift_L, true);
    poster->tap(XK_d);
    poster->key(XK_Shift_L, false);
    poster->key(XK_Control_L, false);
    settle();
    EXPECT_EQ(countOf(T::hotKeyDown), 0);
}

TEST_F(X11GlobalInputSourceTest, GrabHeldByAnotherClientIsRefusedAndNothingIsKept)
{
    Display *other = poster->display();
    const int keycodeK = XKeysymToKeycode(other, XK_k);
    XGrabKey(other, keycodeK, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
        GrabModeAsync);
    XSync(other, False);

    HotKeyCombination controlAltK;
    controlAltK.keyCode = macK;
    controlAltK.control = controlAltK.option = true;
    EXPECT_EQ(source->registerHotKey(1, controlAltK), badAccess);

    // The variants we took before the refusal were let go: the other client can take them.
    XUngrabKey(other, keycodeK, ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    InputPoster third(s_desktop->display());
    static int failure = 0;
    failure = 0;
    auto previous = XSetErrorHandler([](Display *, XErrorEvent *error) {
        failure = error->error_code;
        return 0;
    });
    XGrabKey(third.display(), keycodeK, ControlMask | Mod1Mask | LockMask, DefaultRootWindow(third.display()),
        False, GrabModeAsync, GrabModeAsync);
    XSync(third.display(), False);
    XSetErrorHandler(previous);
    EXPECT_EQ(failure, 0);

    HotKeyCombination fn;
    fn.keyCode = macK;
    fn.function = true;
    EXPECT_EQ(source->registerHotKey(2, fn), GlobalInputSource::statusFunctionModifier);
    HotKeyCombination noKey;
    noKey.keyCode = 52;
    noKey.control = true;
    EXPECT_EQ(source->registerHotKey(2, noKey), GlobalInputSource::statusNoKeycode);
}

TEST_F(X11GlobalInputSourceTest, RawKeysCarrySidesAndRepeats)
{
    ASSERT_TRUE(source->startRawInput());
    poster->key(XK_Control_R, true);
    poster->key(XK_Control_R, false);
    poster->key(XK_Control_L, true);
    poster->key(XK_Control_L, false);
    ASSERT_TRUE(waitFor(T::keyUp, 2));
    ASSERT_EQ(countOf(T::keyDown), 2);
    EXPECT_EQ(events[0].keyCode, quint16(62));
    EXPECT_EQ(events[2].keyCode, quint16(59));

    // A key held for 2 s: one press, whatever the server repeats, and one release.
    events.clear();
    poster->key(XK_Shift_L, true);
    processEventsFor(2s);
    poster->key(XK_Shift_L, false);
    ASSERT_TRUE(waitFor(T::keyUp));
    int presses = 0;
    for (const GlobalInputEvent &event : events)
        presses += event.type == T::keyDown && !event.isRepeat;
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(countOf(T::keyUp), 1);

    source->stopRawInput();
    events.clear();
    poster->tap(XK_a);
    settle();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(X11GlobalInputSourceTest, ButtonsTwoAndEightButNeverTheWheel)
{
    ASSERT_TRUE(source->startRawInput());
    for (int button : {2, 8, 4, 5})
        poster->button(button, true), poster->button(button, false);
    settle();
    ASSERT_TRUE(waitFor(T::buttonUp, 2));
    QList<int> pressed;
    for (const GlobalInputEvent &event : events) {
        if (event.type == T::buttonDown)
            pressed.append(event.buttonNumber);
    }
    EXPECT_EQ(pressed, (QList<int> {2, 3}));
}

TEST_F(X11GlobalInputSourceTest, OurOwnPasteIsDroppedOtherXTestInputCounts)
{
    ASSERT_TRUE(source->startRawInput());
    XTestKeystrokePoster paste(s_desktop->display());
    paste.setPostObserver([this](const KeystrokePoster::PostedEvent &event) {
        source->expectSyntheticKey(event.keysym, event.press);
    });
    KeystrokePoster::Keystroke controlV;
    controlV.modifiers = {KeystrokePoster::controlKey};
    controlV.key = KeystrokePoster::vKey;
    ASSERT_FALSE(paste.post(controlV).has_value());
    settle();
    EXPECT_TRUE(events.isEmpty());

    poster->tap(XK_Control_L);
    ASSERT_TRUE(waitFor(T::keyUp));
    EXPECT_EQ(events.first().keyCode, quint16(59));
}

TEST(X11KeyNamesTest, PositionsAndButtons)
{
    EXPECT_EQ(x11::xkbKeyName(0), QByteArray("AC01"));
    EXPECT_EQ(x11::xkbKeyName(49), QByteArray("SPCE"));
    EXPECT_EQ(x11::xkbKeyName(122), QByteArray("FK01"));
    EXPECT_FALSE(x11::xkbKeyName(63).has_value()) << "no Fn key";
    EXPECT_EQ(x11::macKeyCode("RALT"), quint16(61));
    const QList<std::pair<int, std::optional<int>>> buttons {
        {1, 0}, {2, 2}, {3, 1}, {4, std::nullopt}, {7, std::nullopt}, {8, 3}, {9, 4}, {10, 5}, {12, 7}};
    for (const auto &[x, mac] : buttons)
        EXPECT_EQ(x11::macButtonNumber(x), mac) << x;
}

} // namespace
