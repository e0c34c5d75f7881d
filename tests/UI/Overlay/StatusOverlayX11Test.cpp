// The overlay against a real X server: Xvfb with openbox, a focused target window and
// the overlay in two child programs; this process plays the user with XTest.

#include "TestSupport/XvfbServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <memory>

using namespace murmelo::testing;

namespace {

constexpr int answerLimitMs = 15000;

// A child program speaking one line per answer.
class Child {
public:
    Child(const QString &display, const QString &mode)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MURMELO_BINARY_DIR "/bin/murmelo-overlay-x11-child"), {mode});
        m_process.waitForStarted(5000);
    }
    ~Child()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // Sends a command and waits for the answer that starts with `prefix`.
    QByteArray ask(const QByteArray &command, const QByteArray &prefix)
    {
        m_process.write(command + '\n');
        m_process.waitForBytesWritten(2000);
        return waitFor(prefix);
    }
    // The first line not yet taken that starts with `prefix`; empty when none came in time.
    QByteArray waitFor(const QByteArray &prefix, int limitMs = answerLimitMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            readLines();
            for (qsizetype i = 0; i < m_lines.size(); ++i)
                if (m_lines[i].startsWith(prefix))
                    return m_lines.takeAt(i);
            if (timer.elapsed() > limitMs || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(50);
        }
    }
    // The lines not yet taken that start with `prefix`, without waiting.
    QList<QByteArray> pending(const QByteArray &prefix)
    {
        readLines();
        QList<QByteArray> result;
        for (const QByteArray &line : m_lines)
            if (line.startsWith(prefix))
                result << line;
        return result;
    }

private:
    void readLines()
    {
        while (m_process.canReadLine())
            m_lines.append(m_process.readLine().trimmed());
    }

    QProcess m_process;
    QList<QByteArray> m_lines;
};

QList<QByteArray> fields(const QByteArray &line)
{
    return line.split(' ');
}
QRect rectAt(const QList<QByteArray> &f, int index)
{
    return QRect(f.value(index).toInt(), f.value(index + 1).toInt(), f.value(index + 2).toInt(),
        f.value(index + 3).toInt());
}

// The test's own connection: the user's pointer and keyboard, and the focus reads.
class XUser {
public:
    explicit XUser(const QString &display)
        : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
    }
    ~XUser()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    Window activeWindow() const
    {
        const Atom atom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        Window result = None;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), atom, 0, 1, False, XA_WINDOW, &type,
                &format, &count, &after, &data)
                == Success
            && data && count == 1)
            result = *reinterpret_cast<Window *>(data);
        if (data)
            XFree(data);
        return result;
    }
    Window inputFocus() const
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus;
    }
    void moveTo(const QPoint &point)
    {
        XTestFakeMotionEvent(m_display, -1, point.x(), point.y(), CurrentTime);
        XSync(m_display, False);
    }
    void click(const QPoint &point)
    {
        moveTo(point);
        QThread::msleep(50);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c) {
            const char name[2] = {*c, 0};
            const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name));
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XSync(m_display, False);
    }
    bool isViewable(Window window) const
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }
    bool isOverrideRedirect(Window window) const
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.override_redirect;
    }
    // The rectangles of a window's input shape; -1 when it cannot be read.
    int inputShapeRectangles(Window window) const
    {
        int count = 0, ordering = 0;
        XRectangle *rects = XShapeGetRectangles(m_display, window, ShapeInput, &count, &ordering);
        if (rects)
            XFree(rects);
        return count;
    }
    // Waits until the window is mapped (or no longer mapped).
    bool waitViewable(Window window, bool viewable) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < answerLimitMs) {
            if (isViewable(window) == viewable)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    Display *m_display;
};

class StatusOverlayX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xvfb = std::make_unique<XvfbServer>();
        if (!s_xvfb->isRunning())
            return;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return;
        s_openbox = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), s_xvfb->display());
        s_openbox->setProcessEnvironment(environment);
        s_openbox->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        s_openbox->start(openbox, {QStringLiteral("--sm-disable")});
        s_openbox->waitForStarted(5000);
        waitForWindowManager();
    }
    // Windows mapped before the window manager runs never get the focus.
    static void waitForWindowManager()
    {
        Display *d = XOpenDisplay(s_xvfb->display().toLocal8Bit().constData());
        if (!d)
            return;
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < answerLimitMs) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                &after, &data);
            if (data)
                XFree(data);
            if (count > 0)
                break;
            QThread::msleep(20);
        }
        XCloseDisplay(d);
    }
    static void TearDownTestSuite()
    {
        if (s_openbox) {
            s_openbox->terminate();
            if (!s_openbox->waitForFinished(3000))
                s_openbox->kill();
            s_openbox->waitForFinished(1000);
        }
        s_openbox.reset();
        s_xvfb.reset();
    }
    void SetUp() override
    {
        if (!s_xvfb || !s_xvfb->isRunning())
            GTEST_SKIP() << "no Xvfb: " << qPrintable(s_xvfb ? s_xvfb->failure() : QString());
        if (!s_openbox || s_openbox->state() != QProcess::Running)
            GTEST_SKIP() << "openbox is not installed";
        m_user = std::make_unique<XUser>(display());
        ASSERT_TRUE(m_user->isOpen());
    }
    QString display() const { return s_xvfb->display(); }

    // Polls the overlay's "info" until `accept` holds; the last answer either way.
    QList<QByteArray> infoWhen(Child &overlay, const std::function<bool(const QList<QByteArray> &)> &accept)
    {
        QElapsedTimer timer;
        timer.start();
        QList<QByteArray> info;
        do {
            info = fields(overlay.ask("info", "info"));
            if (accept(info))
                break;
            QThread::msleep(30);
        } while (timer.elapsed() < answerLimitMs);
        return info;
    }

    std::unique_ptr<XUser> m_user;

    static inline std::unique_ptr<XvfbServer> s_xvfb;
    static inline std::unique_ptr<QProcess> s_openbox;
};

TEST_F(StatusOverlayX11Test, NeverTakesTheFocusAndLetsClicksThroughOutsideItsControls)
{
    Child target(display(), QStringLiteral("target"));
    const QByteArray ready = target.waitFor("ready");
    ASSERT_FALSE(ready.isEmpty()) << "the target window never got the focus";
    // The window manager may set _NET_ACTIVE_WINDOW a moment after the client saw its focus.
    QElapsedTimer settle;
    settle.start();
    while (m_user->activeWindow() == Window(None) && settle.elapsed() < answerLimitMs)
        QThread::msleep(20);
    const Window active = m_user->activeWindow();
    const Window focus = m_user->inputFocus();
    ASSERT_NE(active, Window(None));
    auto focusUnchanged = [&](const char *step) {
        EXPECT_EQ(m_user->activeWindow(), active) << "_NET_ACTIVE_WINDOW moved after " << step;
        EXPECT_EQ(m_user->inputFocus(), focus) << "the X input focus moved after " << step;
    };

    Child overlay(display(), QStringLiteral("overlay"));
    ASSERT_FALSE(overlay.waitFor("ready").isEmpty());
    ASSERT_FALSE(overlay.ask("show", "shown").isEmpty());
    QList<QByteArray> info = fields(overlay.ask("info", "info"));
    const Window panel = info.value(1).toULong();
    ASSERT_NE(panel, Window(None));
    ASSERT_TRUE(m_user->waitViewable(panel, true));
    EXPECT_TRUE(m_user->isOverrideRedirect(panel));
    focusUnchanged("show");

    // Hover: the recording pill shows its controls.
    const QRect interactive = rectAt(info, 6);
    ASSERT_FALSE(interactive.isEmpty());
    // The pointer keeps moving a little, as a hand does: a window mapped or reshaped under a
    // still pointer gets no motion.
    int nudge = 0;
    info = infoWhen(overlay, [&](const QList<QByteArray> &f) {
        m_user->moveTo(interactive.center() + QPoint(nudge++ % 2, 0));
        return f.value(14) == "1";
    });
    ASSERT_EQ(info.value(14), "1") << "hovering the pill never showed the controls";
    focusUnchanged("hover");

    // A click on the finish button reaches the overlay, not the window below.
    const QRect finish = rectAt(info, 10);
    ASSERT_FALSE(finish.isEmpty());
    m_user->click(finish.center());
    QElapsedTimer timer;
    timer.start();
    QByteArray calls;
    while (timer.elapsed() < answerLimitMs && !calls.contains("finish")) {
        calls = overlay.ask("calls", "calls");
        QThread::msleep(30);
    }
    EXPECT_TRUE(calls.contains("finish")) << calls.constData();
    EXPECT_TRUE(target.pending("press").isEmpty()) << "the click on the overlay reached the window below";
    focusUnchanged("a click on the overlay");

    // Typing still reaches the focused window.
    m_user->type("abc");
    timer.restart();
    QByteArray text;
    while (timer.elapsed() < answerLimitMs && text != QByteArray("abc").toBase64()) {
        text = fields(target.ask("text", "text")).value(1);
        QThread::msleep(30);
    }
    EXPECT_EQ(QByteArray::fromBase64(text), "abc");

    // A click in the panel outside the interactive region reaches the window below.
    const QRect panelRect = rectAt(info, 2);
    const QPoint outside(panelRect.center().x(), panelRect.top() + 2);
    ASSERT_FALSE(interactive.contains(outside)) << "the panel has no area outside its controls";
    m_user->click(outside);
    const QList<QByteArray> press = fields(target.waitFor("press"));
    ASSERT_EQ(press.size(), 3) << "the click outside the controls never reached the window below";
    EXPECT_EQ(QPoint(press[1].toInt(), press[2].toInt()), outside);
    focusUnchanged("a click beside the overlay");

    // During a drag the full-screen reset target lets every click through.
    const Window resetTarget = fields(overlay.ask("begin-drag", "dragging")).value(1).toULong();
    ASSERT_NE(resetTarget, Window(None));
    ASSERT_TRUE(m_user->waitViewable(resetTarget, true));
    EXPECT_EQ(m_user->inputShapeRectangles(resetTarget), 0);
    const QPoint middle = QRect(0, 0, 1280, 800).center();
    m_user->click(middle);
    const QList<QByteArray> through = fields(target.waitFor("press"));
    ASSERT_EQ(through.size(), 3) << "the reset target caught the click";
    EXPECT_EQ(QPoint(through[1].toInt(), through[2].toInt()), middle);
    ASSERT_FALSE(overlay.ask("end-drag", "dropped").isEmpty());
    EXPECT_TRUE(m_user->waitViewable(resetTarget, false));
    focusUnchanged("a drag");

    ASSERT_FALSE(overlay.ask("hide", "hidden").isEmpty());
    EXPECT_TRUE(m_user->waitViewable(panel, false));
    focusUnchanged("hide");
}

} // namespace
