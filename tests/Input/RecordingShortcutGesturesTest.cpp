#include "Input/RecordingShortcutGestures.h"
#include "Support/Async/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

using A = RecordingShortcutAction;
using Src = RecordingShortcutSource;
using B = RecordingShortcutBehavior;

const A pressBegan = A::pressBegan(Src::recordingShortcut);
const A holdBegan = A::holdBegan();
const A holdEnded = A::holdEnded();
const A tap = A::tap(Src::recordingShortcut);
const A toggleTap = A::tap(Src::splitToggleShortcut);

std::string describe(const QList<A> &actions)
{
    static const char *names[] = {"pressBegan", "tap", "holdBegan", "holdEnded"};
    std::string text;
    for (const A &action : actions) {
        text += names[int(action.kind)];
        if (action.kind == A::Kind::tap && action.source == Src::splitToggleShortcut)
            text += "(toggle)";
        text += " ";
    }
    return text;
}

class GestureFixture {
public:
    GestureFixture(B behavior, bool split = false, bool doubleTap = false)
    {
        gestures.recordingBehavior = behavior;
        gestures.splitHotkeysEnabled = split;
        gestures.requireToggleDoubleTap = doubleTap;
    }
    void press()
    {
        gestures.isShortcutPressed = true;
        gestures.handleShortcutDown();
    }
    void release()
    {
        gestures.isShortcutPressed = false;
        gestures.handleShortcutUp();
    }
    // Moves the clock in small steps so every timer runs at its own moment.
    void advance(std::chrono::microseconds step)
    {
        while (step > 0us) {
            const auto slice = std::min<std::chrono::microseconds>(step, 1ms);
            clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(slice));
            if (slice < 1ms)
                break;
            step -= slice;
            for (int round = 0; round < 3; ++round)
                QCoreApplication::processEvents();
        }
    }

    ManualClock clock;
    QList<A> actions;
    RecordingShortcutGestures gestures {clock, [this](const A &action) { actions.append(action); }};
};

struct GestureCase {
    const char *name;
    B behavior;
    bool split;
    bool doubleTap;
    std::chrono::milliseconds held;
    std::chrono::milliseconds after;
    QList<A> expected;
};

TEST(RecordingShortcutGesturesTest, OnePressByBehaviour)
{
    const QList<GestureCase> cases {
        {"toggle only", B::toggleOnly, false, false, 100ms, 1000ms, {pressBegan, tap}},
        {"toggle only, long", B::toggleOnly, false, false, 2000ms, 1000ms, {pressBegan, tap}},
        {"hold only, quick", B::holdOnly, false, false, 100ms, 1000ms, {pressBegan, holdBegan, holdEnded}},
        {"hold only, long", B::holdOnly, false, false, 2000ms, 1000ms, {pressBegan, holdBegan, holdEnded}},
        {"both, quick tap", B::both, false, false, 100ms, 1000ms, {pressBegan, holdBegan, tap}},
        {"both, hold", B::both, false, false, 2000ms, 1000ms, {pressBegan, holdBegan, holdEnded}},
        {"both, 349 ms", B::both, false, false, 349ms, 1000ms, {pressBegan, holdBegan, tap}},
        {"both, 350 ms", B::both, false, false, 350ms, 1000ms, {pressBegan, holdBegan, holdEnded}},
        {"double tap, one quick tap", B::both, false, true, 100ms, 1000ms,
            {pressBegan, holdBegan, holdEnded}},
        {"double tap, 300 ms", B::both, false, true, 300ms, 0ms, {pressBegan, holdBegan, holdEnded}},
        {"split, quick", B::toggleOnly, true, false, 100ms, 1000ms, {pressBegan, holdBegan, holdEnded}},
        {"split, hold", B::toggleOnly, true, false, 2000ms, 1000ms, {pressBegan, holdBegan, holdEnded}},
    };
    for (const GestureCase &c : cases) {
        GestureFixture f(c.behavior, c.split, c.doubleTap);
        f.press();
        f.advance(c.held);
        f.release();
        f.advance(c.after);
        EXPECT_EQ(f.actions, c.expected) << c.name << ": " << describe(f.actions);
        EXPECT_EQ(f.gestures.state(), ShortcutState::idle) << c.name;
    }
}

TEST(RecordingShortcutGesturesTest, ThresholdIsExclusive)
{
    // 0.3499 s: the press is dated 0.1 ms before the clock's reading.
    GestureFixture f(B::both);
    f.gestures.isShortcutPressed = true;
    f.clock.advance(1ms);
    f.gestures.handleShortcutDown(f.gestures.now() - 0.0001);
    f.clock.advance(349ms);
    f.gestures.isShortcutPressed = false;
    f.gestures.handleShortcutUp();
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, tap})) << describe(f.actions);

    // Exactly 0.35 s with the hold timer not yet run: a long release.
    GestureFixture g(B::both);
    g.press();
    g.clock.advance(350ms);
    g.release();
    EXPECT_EQ(g.actions, (QList<A> {pressBegan, holdBegan, holdEnded})) << describe(g.actions);
}

TEST(RecordingShortcutGesturesTest, FirstTapHoldEndFallsAtTheWindowUnlessASecondPressComes)
{
    GestureFixture f(B::both, false, true);
    f.press();
    f.advance(100ms);
    f.release();
    f.advance(149ms);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan}));
    f.advance(2ms);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, holdEnded}));

    GestureFixture g(B::both, false, true);
    g.press();
    g.advance(100ms);
    g.release();
    g.advance(100ms);
    g.press();
    g.advance(100ms);
    g.release();
    g.advance(1000ms);
    EXPECT_EQ(g.actions, (QList<A> {pressBegan, holdBegan, pressBegan, holdBegan, tap}))
        << describe(g.actions);
}

TEST(RecordingShortcutGesturesTest, SecondPressThatBecomesAHoldEndsWithoutTap)
{
    GestureFixture f(B::both, false, true);
    f.press();
    f.advance(100ms);
    f.release();
    f.advance(50ms);
    f.press();
    f.advance(1000ms);
    f.release();
    f.advance(1000ms);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, pressBegan, holdBegan, holdEnded}))
        << describe(f.actions);
}

TEST(RecordingShortcutGesturesTest, SecondPressWithoutReleaseRenewsOnly)
{
    GestureFixture f(B::both);
    f.press();
    f.advance(100ms);
    f.gestures.handleShortcutDown();
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan}));
}

TEST(RecordingShortcutGesturesTest, ToggleShortcutOnlyTaps)
{
    GestureFixture f(B::both, true);
    f.gestures.handleToggleShortcutDown();
    f.advance(1000ms);
    EXPECT_EQ(f.actions, QList<A> {toggleTap});
}

TEST(RecordingShortcutGesturesTest, CancellationEndsAPressOnce)
{
    GestureFixture f(B::both);
    f.press();
    f.gestures.isMouseShortcutPressed = true;
    f.gestures.cancelActiveShortcut(QStringLiteral("capture_active"));
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan, holdEnded}));
    EXPECT_FALSE(f.gestures.isShortcutPressed);
    EXPECT_TRUE(f.gestures.isMouseShortcutPressed) << "the mouse release still comes";
    f.release();
    f.gestures.cancelActiveShortcut(QStringLiteral("again"));
    EXPECT_EQ(f.actions.size(), 3) << "idle: nothing more";
}

TEST(RecordingShortcutGesturesTest, ResetIsSilent)
{
    GestureFixture f(B::both);
    f.press();
    f.gestures.resetPressState();
    f.release();
    f.advance(1000ms);
    EXPECT_EQ(f.actions, (QList<A> {pressBegan, holdBegan}));
}

} // namespace
