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
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <dlfcn.h>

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

// Two screens made of one wide Xvfb screen split into two RandR monitors. The Xrandr
// headers are not installed, so the few monitor calls are declared here and looked up
// in the shared library at run time.
class RandrMonitors {
public:
    struct MonitorInfo {
        Atom name;
        Bool primary;
        Bool automatic;
        int noutput;
        int x;
        int y;
        int width;
        int height;
        int mwidth;
        int mheight;
        unsigned long *outputs;
    };

    RandrMonitors()
        : m_library(::dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_library)
            return;
        m_allocate = reinterpret_cast<decltype(m_allocate)>(::dlsym(m_library, "XRRAllocateMonitor"));
        m_get = reinterpret_cast<decltype(m_get)>(::dlsym(m_library, "XRRGetMonitors"));
        m_free = reinterpret_cast<decltype(m_free)>(::dlsym(m_library, "XRRFreeMonitors"));
        m_set = reinterpret_cast<decltype(m_set)>(::dlsym(m_library, "XRRSetMonitor"));
        m_delete = reinterpret_cast<decltype(m_delete)>(::dlsym(m_library, "XRRDeleteMonitor"));
    }
    ~RandrMonitors()
    {
        if (m_library)
            ::dlclose(m_library);
    }
    bool isAvailable() const { return m_allocate && m_get && m_free && m_set && m_delete; }

    // Replaces the screen's own monitor by `rects`, named TEST-0, TEST-1, …; the first
    // takes over the screen's output so the automatic monitor disappears.
    bool split(Display *display, const QList<QRect> &rects)
    {
        const Window root = DefaultRootWindow(display);
        int count = 0;
        MonitorInfo *current = m_get(display, root, True, &count);
        const unsigned long output
            = current && count > 0 && current[0].noutput > 0 ? current[0].outputs[0] : 0;
        if (current)
            m_free(current);
        for (qsizetype i = 0; i < rects.size(); ++i) {
            const int outputs = i == 0 && output ? 1 : 0;
            MonitorInfo *monitor = m_allocate(display, outputs);
            if (!monitor)
                return false;
            monitor->name = XInternAtom(display, name(i).constData(), False);
            monitor->primary = i == 0;
            monitor->automatic = False;
            monitor->noutput = outputs;
            if (outputs)
                monitor->outputs[0] = output;
            monitor->x = rects[i].x();
            monitor->y = rects[i].y();
            monitor->width = rects[i].width();
            monitor->height = rects[i].height();
            monitor->mwidth = rects[i].width() / 4;
            monitor->mheight = rects[i].height() / 4;
            m_set(display, root, monitor);
            XFree(monitor);
        }
        XSync(display, False);
        return monitorCount(display) == rects.size();
    }
    void remove(Display *display, qsizetype index)
    {
        m_delete(display, DefaultRootWindow(display), XInternAtom(display, name(index).constData(), False));
        XSync(display, False);
    }
    int monitorCount(Display *display)
    {
        int count = 0;
        if (MonitorInfo *monitors = m_get(display, DefaultRootWindow(display), True, &count))
            m_free(monitors);
        return count;
    }

private:
    static QByteArray name(qsizetype index) { return "TEST-" + QByteArray::number(index); }

    void *m_library;
    MonitorInfo *(*m_allocate)(Display *, int) = nullptr;
    MonitorInfo *(*m_get)(Display *, Window, Bool, int *) = nullptr;
    void (*m_free)(MonitorInfo *) = nullptr;
    void (*m_set)(Display *, Window, MonitorInfo *) = nullptr;
    void (*m_delete)(Display *, Window, Atom) = nullptr;
};

struct ScreenReport {
    QRect available;
    Window panel = None;
    QRect panelFrame;
    bool visible = false;
};

QList<ScreenReport> screensOf(Child &overlay)
{
    const QList<QByteArray> head = fields(overlay.ask("screens", "screens"));
    QList<ScreenReport> screens;
    for (int i = 0; i < head.value(1).toInt(); ++i) {
        const QList<QByteArray> f = fields(overlay.waitFor("screen "));
        screens.append({rectAt(f, 2), Window(f.value(6).toULong()), rectAt(f, 7), f.value(11) == "1"});
    }
    return screens;
}

// Reading a window that was destroyed is an error the test expects, not a reason to exit.
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

class StatusOverlayTwoScreenX11Test : public ::testing::Test {
protected:
    static constexpr int halfWidth = 1280;
    static constexpr int height = 800;

    static void SetUpTestSuite()
    {
        // A white root, so the pill stands out in a grab of the screen.
        s_xvfb = std::make_unique<XvfbServer>(
            QStringLiteral("%1x%2x24").arg(2 * halfWidth).arg(height), QStringList {QStringLiteral("-wr")});
    }
    static void TearDownTestSuite() { s_xvfb.reset(); }
    void SetUp() override
    {
        if (!s_xvfb || !s_xvfb->isRunning())
            GTEST_SKIP() << "no Xvfb: " << qPrintable(s_xvfb ? s_xvfb->failure() : QString());
        if (!m_randr.isAvailable())
            GTEST_SKIP() << "libXrandr.so.2 with monitor support is not installed";
        m_display = XOpenDisplay(s_xvfb->display().toLocal8Bit().constData());
        ASSERT_NE(m_display, nullptr);
        m_previousHandler = XSetErrorHandler(ignoreXErrors);
        if (!m_randr.split(
                m_display, {QRect(0, 0, halfWidth, height), QRect(halfWidth, 0, halfWidth, height)}))
            GTEST_SKIP() << "the X server did not take two RandR monitors";
    }
    void TearDown() override
    {
        if (m_display) {
            XSetErrorHandler(m_previousHandler);
            XCloseDisplay(m_display);
        }
    }

    bool isViewable(Window window) const
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }
    // The root window's pixels in `rect` (screen coordinates), as 0xRRGGBB.
    QList<quint32> grab(const QRect &rect) const
    {
        QList<quint32> pixels;
        XImage *image = XGetImage(m_display, DefaultRootWindow(m_display), rect.x(), rect.y(),
            unsigned(rect.width()), unsigned(rect.height()), AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                pixels << quint32(XGetPixel(image, x, y) & 0xffffff);
        XDestroyImage(image);
        return pixels;
    }
    // How many pixels of `rect` are the white root.
    qsizetype whiteIn(const QRect &rect) const
    {
        const QList<quint32> pixels = grab(rect);
        return std::count(pixels.begin(), pixels.end(), quint32(0xffffff));
    }

    Display *m_display = nullptr;
    XErrorHandler m_previousHandler = nullptr;
    RandrMonitors m_randr;

    static inline std::unique_ptr<XvfbServer> s_xvfb;
};

TEST_F(StatusOverlayTwoScreenX11Test, OnePanelPerMonitorInsideItsWorkAreaDrawnWhereComputedAndGoneWithIt)
{
    Child overlay(s_xvfb->display(), QStringLiteral("overlay"));
    ASSERT_FALSE(overlay.waitFor("ready").isEmpty());
    if (screensOf(overlay).size() != 2)
        GTEST_SKIP() << "Qt does not report the two RandR monitors as two screens";
    ASSERT_FALSE(overlay.ask("all-screens", "all-screens").isEmpty());
    ASSERT_FALSE(overlay.ask("show", "shown").isEmpty());

    QList<ScreenReport> screens;
    QElapsedTimer timer;
    timer.start();
    do {
        screens = screensOf(overlay);
        if (screens.size() == 2 && screens[0].visible && screens[1].visible && isViewable(screens[0].panel)
            && isViewable(screens[1].panel))
            break;
        QThread::msleep(30);
    } while (timer.elapsed() < answerLimitMs);
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(screens[0].available, QRect(0, 0, halfWidth, height));
    EXPECT_EQ(screens[1].available, QRect(halfWidth, 0, halfWidth, height));
    for (const ScreenReport &screen : screens) {
        ASSERT_TRUE(screen.visible && isViewable(screen.panel)) << "a screen has no panel on view";
        EXPECT_TRUE(screen.available.contains(screen.panelFrame))
            << "panel " << screen.panelFrame.x() << "," << screen.panelFrame.y() << " outside its work area";
    }
    EXPECT_NE(screens[0].panel, screens[1].panel);

    // The pills on the root window: painted inside the computed rectangle, nothing painted
    // in a ring just outside what the panel draws.
    const QList<QByteArray> pillHead = fields(overlay.ask("pills", "pills"));
    ASSERT_EQ(pillHead.value(1).toInt(), 2);
    for (int i = 0; i < 2; ++i) {
        const QList<QByteArray> f = fields(overlay.waitFor("pill "));
        const QRect pill = rectAt(f, 2);
        const QRect drawn = rectAt(f, 6);
        ASSERT_TRUE(screens[i].available.contains(pill));
        const QRect inner = pill.adjusted(4, 4, -4, -4);
        const QRect ring = drawn.adjusted(-3, -3, 3, 3);
        qsizetype paintedInside = 0;
        qsizetype whiteInRing = 0;
        timer.restart();
        do {
            paintedInside = inner.width() * inner.height() - whiteIn(inner);
            // The ring is the band between `drawn` and `ring`.
            whiteInRing = whiteIn(ring) - whiteIn(drawn);
            if (paintedInside * 10 >= inner.width() * inner.height() * 9)
                break;
            QThread::msleep(30);
        } while (timer.elapsed() < answerLimitMs);
        EXPECT_GE(paintedInside * 10, inner.width() * inner.height() * 9)
            << "screen " << i << ": the pill is not drawn at its rectangle";
        const qsizetype ringPixels = ring.width() * ring.height() - drawn.width() * drawn.height();
        EXPECT_EQ(whiteInRing, ringPixels) << "screen " << i << ": pixels drawn outside the pill";
    }

    // The second monitor goes away: so does its panel.
    const Window removedPanel = screens[1].panel;
    m_randr.remove(m_display, 1);
    ASSERT_EQ(m_randr.monitorCount(m_display), 1);
    timer.restart();
    do {
        screens = screensOf(overlay);
        if (screens.size() == 1 && !isViewable(removedPanel))
            break;
        QThread::msleep(30);
    } while (timer.elapsed() < answerLimitMs);
    if (screens.size() != 1)
        GTEST_SKIP() << "Qt kept reporting a removed RandR monitor as a screen";
    EXPECT_FALSE(isViewable(removedPanel)) << "the removed monitor's panel stayed on view";
    ASSERT_EQ(screens.size(), 1);
    EXPECT_TRUE(screens[0].visible && isViewable(screens[0].panel));
    EXPECT_TRUE(screens[0].available.contains(screens[0].panelFrame));
}

} // namespace
