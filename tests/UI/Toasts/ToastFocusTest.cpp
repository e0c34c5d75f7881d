#include "TestSupport/TestEnvironment.h"
#include "TestSupport/X11Desktop.h"

#include <QProcess>
#include <QRect>
#include <QStringList>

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

} // namespace
} // namespace murmelo
