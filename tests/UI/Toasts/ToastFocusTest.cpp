#include "TestSupport/TestEnvironment.h"
#include "TestSupport/X11Desktop.h"

#include <QProcess>
#include <QRect>
#include <QStringList>

#include <cstring>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::pollUntil;
using testing::TestEnvironment;
using testing::X11Desktop;
using namespace std::chrono_literals;

// The toast and the popup come up in a real application process on a desktop with a
// window manager, over a terminal-like window the user is typing in.
class ToastFocusTest : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() { desktop = new X11Desktop; }
    static void TearDownTestSuite()
    {
        delete desktop;
        desktop = nullptr;
    }

    void SetUp() override
    {
        if (!desktop->isReady())
            GTEST_SKIP() << desktop->failure().toStdString();
    }

    // Starts the probe and waits for its window to be on screen.
    bool showInProbe(QProcess &probe, const QString &what, xcb_window_t &window, QRect &frame)
    {
        QProcessEnvironment environment
            = TestEnvironment::childEnvironment(TestEnvironment::root() + QStringLiteral("/probe-") + what);
        environment.insert(QStringLiteral("DISPLAY"), desktop->display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(TestEnvironment::programPath(QStringLiteral("murmelo-toast-probe")), {what});
        if (!probe.waitForStarted(5000))
            return false;
        while (!probe.canReadLine()) {
            if (!probe.waitForReadyRead(15000))
                return false;
        }
        const QStringList fields = QString::fromUtf8(probe.readLine()).trimmed().split(QLatin1Char(' '));
        if (fields.size() != 6 || fields[0] != QLatin1String("ready"))
            return false;
        window = xcb_window_t(fields[1].toULongLong());
        frame = QRect(fields[2].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5].toInt());
        return pollUntil([&] { return desktop->isViewable(window); });
    }

    static void stop(QProcess &probe)
    {
        probe.closeWriteChannel();
        if (!probe.waitForFinished(5000)) {
            probe.kill();
            probe.waitForFinished(2000);
        }
    }

    static X11Desktop *desktop;
};

X11Desktop *ToastFocusTest::desktop = nullptr;

TEST_P(ToastFocusTest, ShowingLeavesTheActiveWindowAndTheKeyboardFocusAlone)
{
    const QString what = QString::fromLatin1(GetParam());
    const xcb_window_t terminal
        = desktop->createManagedWindow(QRect(0, 0, 1280, 800), QStringLiteral("terminal"));
    ASSERT_TRUE(pollUntil([&] { return desktop->isManaged(terminal); }));
    ASSERT_TRUE(desktop->activate(terminal));

    QProcess probe;
    xcb_window_t window = XCB_WINDOW_NONE;
    QRect frame;
    ASSERT_TRUE(showInProbe(probe, what, window, frame));
    // The popup is managed: once the window manager lists it, it has handled the map
    // and any activation it would make. The toast bypasses the window manager.
    if (what == QLatin1String("popup"))
        pollUntil([&] { return desktop->isManaged(window); }, 2s);
    EXPECT_EQ(desktop->activeWindow(), terminal);
    EXPECT_EQ(desktop->inputFocus(), terminal);

    if (what == QLatin1String("toast")) {
        desktop->click(frame.center());
        EXPECT_TRUE(desktop->waitForButtonPress(terminal, 5s)) << "the click did not reach the window below";
        EXPECT_EQ(desktop->activeWindow(), terminal);
        EXPECT_EQ(desktop->inputFocus(), terminal);
    }
    stop(probe);
}

INSTANTIATE_TEST_SUITE_P(Windows, ToastFocusTest, ::testing::Values("toast", "popup"));

// The window's _NET_WM_STATE atoms by name, read over a connection of the test's own;
// the root window's gives the states the window manager supports (_NET_SUPPORTED).
QStringList windowStates(const QString &display, xcb_window_t window, const char *property = "_NET_WM_STATE")
{
    QStringList names;
    xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return names;
    }
    xcb_intern_atom_reply_t *state
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(property)), property), nullptr);
    xcb_get_property_reply_t *reply = state
        ? xcb_get_property_reply(c,
            xcb_get_property(c, 0, window ? window : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                state->atom, XCB_ATOM_ATOM, 0, 1024),
            nullptr)
        : nullptr;
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i) {
            xcb_get_atom_name_reply_t *name
                = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
            if (name) {
                names << QString::fromLatin1(
                    xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
                free(name);
            }
        }
        free(reply);
    }
    free(state);
    xcb_disconnect(c);
    return names;
}

// The taskbar and every-desktop states reach the window manager: asked for before the
// window maps (a property Qt keeps when it maps) and withdrawn while it is mapped.
TEST_F(ToastFocusTest, WindowStatesReachTheWindowManager)
{
    QProcess probe;
    xcb_window_t window = XCB_WINDOW_NONE;
    QRect frame;
    ASSERT_TRUE(showInProbe(probe, QStringLiteral("hints"), window, frame));
    ASSERT_TRUE(pollUntil([&] { return desktop->isManaged(window); }));
    // A window manager drops the states it does not know (openbox has no sticky state).
    const bool stickySupported = windowStates(desktop->display(), XCB_WINDOW_NONE, "_NET_SUPPORTED")
                                     .contains(QStringLiteral("_NET_WM_STATE_STICKY"));
    EXPECT_TRUE(pollUntil([&] {
        const QStringList states = windowStates(desktop->display(), window);
        return states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))
            && (!stickySupported || states.contains(QStringLiteral("_NET_WM_STATE_STICKY")));
    })) << windowStates(desktop->display(), window).join(QLatin1Char(' ')).toStdString();

    probe.write("clear\n");
    probe.waitForBytesWritten(2000);
    EXPECT_TRUE(pollUntil([&] {
        const QStringList states = windowStates(desktop->display(), window);
        return !states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))
            && (!stickySupported || states.contains(QStringLiteral("_NET_WM_STATE_STICKY")));
    })) << windowStates(desktop->display(), window).join(QLatin1Char(' ')).toStdString();
    stop(probe);
}

} // namespace
} // namespace murmelo
