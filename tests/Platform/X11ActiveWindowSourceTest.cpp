#include "Platform/linux/X11ActiveWindowSource.h"
#include "Platform/fakes/FakeActiveWindowSource.h"
#include "Support/ActiveAppDetector.h"
#include "Support/Async/ManualClock.h"
#include "TestSupport/XDesktopSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace murmelo;
using murmelo::testing::XDesktopSession;
using namespace std::chrono_literals;

namespace {

template <typename Predicate> bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout = 10s)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Plain X client windows, made the way an application makes them.
class TestClient {
public:
    explicit TestClient(const QString &display)
    {
        int screenNumber = 0;
        m_c = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
    }
    ~TestClient() { xcb_disconnect(m_c); }

    bool isConnected() const { return !xcb_connection_has_error(m_c); }

    xcb_atom_t atom(const char *name)
    {
        auto *reply
            = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    bool hasWindowManager()
    {
        auto *reply = xcb_get_property_reply(m_c,
            xcb_get_property(m_c, 0, m_screen->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool present = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return present;
    }

    // The window manager announces itself before it has finished starting, and a
    // window mapped in between is never managed: map probes until one is.
    bool managesNewWindows()
    {
        const xcb_window_t probe
            = createWindow({.wmClass = QByteArray("probe\0Probe\0", 12), .title = "probe"});
        const bool managed = waitUntil([&] { return isManaged(probe); }, 500ms);
        destroy(probe);
        return managed;
    }

    bool isManaged(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(m_c,
            xcb_get_property(m_c, 0, m_screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        bool found = false;
        if (reply) {
            const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            found = std::find(windows, windows + xcb_get_property_value_length(reply) / 4, window)
                != windows + xcb_get_property_value_length(reply) / 4;
        }
        std::free(reply);
        return found;
    }

    struct Options {
        qint32 pid = 0;
        QByteArray wmClass; // "instance\0class\0"
        QString title;
        const char *type = nullptr;
    };

    xcb_window_t createWindow(const Options &options)
    {
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_screen->root, 10, 10, 300, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
        const QByteArray title = options.title.toUtf8();
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
            uint32_t(title.size()), title.constData());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            uint32_t(options.wmClass.size()), options.wmClass.constData());
        if (options.pid) {
            const uint32_t pid = uint32_t(options.pid);
            xcb_change_property(
                m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        if (options.type) {
            const xcb_atom_t type = atom(options.type);
            xcb_change_property(
                m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        }
        xcb_map_window(m_c, window);
        xcb_flush(m_c);
        return window;
    }

    // Asks the window manager to activate the window, as a task bar does.
    void activate(xcb_window_t window)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // source: pager
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, m_screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
        xcb_flush(m_c);
    }

    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_c, window);
        xcb_flush(m_c);
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

class X11ActiveWindowSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_session = new XDesktopSession;
        if (!s_session->isRunning())
            return;
        TestClient probe(s_session->display());
        s_ready = probe.isConnected() && waitUntil([&] { return probe.hasWindowManager(); })
            && waitUntil([&] { return probe.managesNewWindows(); });
    }

    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
        s_ready = false;
    }

    void SetUp() override
    {
        if (!s_session->failure().isEmpty() && !s_ready)
            GTEST_SKIP() << s_session->failure().toStdString();
        ASSERT_TRUE(s_ready) << "the window manager did not come up on "
                             << s_session->display().toStdString();
        m_client = std::make_unique<TestClient>(s_session->display());
        m_source = std::make_shared<X11ActiveWindowSource>(s_session->display());
        ASSERT_TRUE(m_source->isAvailable());
    }

    void TearDown() override
    {
        if (m_client) {
            for (xcb_window_t window : m_windows)
                m_client->destroy(window);
        }
    }

    xcb_window_t createManaged(const TestClient::Options &options)
    {
        const xcb_window_t window = m_client->createWindow(options);
        m_windows.push_back(window);
        EXPECT_TRUE(waitUntil([&] { return m_client->isManaged(window); }));
        return window;
    }

    ::testing::AssertionResult activateAndWait(xcb_window_t window)
    {
        m_client->activate(window);
        const bool activated = waitUntil([&] {
            const auto active = m_source->activeWindow(250ms);
            const auto focused = m_source->focusedWindow();
            return active && *active && (*active)->windowId == window && focused
                && focused->windowId == window;
        });
        if (activated)
            return ::testing::AssertionSuccess();
        const auto active = m_source->activeWindow(250ms);
        const auto focused = m_source->focusedWindow();
        return ::testing::AssertionFailure()
            << "window " << window << " did not become active and focused; active "
            << (active && *active ? (*active)->windowId : 0u) << ", focused "
            << (focused ? focused->windowId : 0u);
    }

    static inline XDesktopSession *s_session = nullptr;
    static inline bool s_ready = false;
    std::unique_ptr<TestClient> m_client;
    std::shared_ptr<X11ActiveWindowSource> m_source;
    std::vector<xcb_window_t> m_windows;
};

TEST_F(X11ActiveWindowSourceTest, ReportsTheActiveWindowItsFocusAndTheStackingOrder)
{
    const xcb_window_t browser = createManaged({.pid = 4101,
        .wmClass = QByteArray("Navigator\0firefox-esr\0", 22),
        .title = "Inbox - Gmail — Firefox"});
    const xcb_window_t editor = createManaged(
        {.pid = 4102, .wmClass = QByteArray("code\0Code\0", 10), .title = "main.cpp - project"});
    const xcb_window_t utility = createManaged({.pid = 4102,
        .wmClass = QByteArray("code\0Code\0", 10),
        .title = "Tool palette",
        .type = "_NET_WM_WINDOW_TYPE_UTILITY"});

    ASSERT_TRUE(activateAndWait(browser));
    const auto active = m_source->activeWindow(250ms);
    ASSERT_TRUE(active && *active);
    EXPECT_EQ((*active)->processIdentifier, 4101);
    EXPECT_EQ((*active)->wmClassInstance, QStringLiteral("Navigator"));
    EXPECT_EQ((*active)->wmClassName, QStringLiteral("firefox-esr"));
    EXPECT_EQ((*active)->title, QStringLiteral("Inbox - Gmail — Firefox"));
    EXPECT_TRUE((*active)->isNormalLayer);
    EXPECT_TRUE((*active)->isOnScreen);

    ASSERT_TRUE(activateAndWait(editor));
    const QList<DesktopWindow> windows = m_source->windowsFrontToBack();
    ASSERT_GE(windows.size(), 3);
    EXPECT_EQ(windows.first().windowId, editor);
    const auto utilityWindow = std::find_if(
        windows.begin(), windows.end(), [&](const DesktopWindow &w) { return w.windowId == utility; });
    ASSERT_NE(utilityWindow, windows.end());
    EXPECT_FALSE(utilityWindow->isNormalLayer);
    const auto browserPosition = std::find_if(
        windows.begin(), windows.end(), [&](const DesktopWindow &w) { return w.windowId == browser; });
    EXPECT_NE(browserPosition, windows.end());
}

TEST_F(X11ActiveWindowSourceTest, DetectorSeesTheActiveWindowChange)
{
    QTemporaryDir applications;
    QFile entry(QDir(applications.path()).filePath("code.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Visual Studio Code\nExec=/usr/share/code/code %F\n"
                "StartupWMClass=Code\n");
    entry.close();
    ManualClock clock;
    ActiveAppDetector detector(ActiveAppDetector::Dependencies {
        .windows = m_source,
        .applications = std::make_shared<RunningApplicationResolver>(std::make_shared<DesktopEntryIndex>(
            DesktopEntryIndex::Options {.folders = {applications.path()}, .locale = QStringLiteral("C")})),
        .clock = &clock,
        .ownProcessIdentifier = qint32(QCoreApplication::applicationPid()),
    });

    const xcb_window_t browser = createManaged({.pid = 4201,
        .wmClass = QByteArray("Navigator\0firefox\0", 18),
        .title = "  Inbox - Gmail — Firefox "});
    const xcb_window_t editor = createManaged(
        {.pid = 4202, .wmClass = QByteArray("code\0Code\0", 10), .title = "main.cpp - project"});

    ASSERT_TRUE(activateAndWait(browser));
    const auto first = detector.detectActiveApp().info();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->processIdentifier, 4201);
    EXPECT_EQ(first->category, DestinationCategory::browser);
    EXPECT_EQ(first->subcategory, DestinationSubcategory::browserEmail);
    EXPECT_EQ(first->telemetryName, QStringLiteral("Gmail"));
    EXPECT_EQ(first->appDisplayName, QStringLiteral("firefox"));
    EXPECT_EQ(first->windowTitle, QStringLiteral("Inbox - Gmail — Firefox"));
    EXPECT_EQ(first->detectionStatus, ActiveAppDetectionStatus::confirmed);
    EXPECT_EQ(first->detectionSource, ActiveAppDetectionSource::workspacePlusAXPlusWindow);

    ASSERT_TRUE(activateAndWait(editor));
    clock.advance(100ms);
    const auto second = detector.detectActiveApp().info();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->processIdentifier, 4202);
    EXPECT_EQ(second->category, DestinationCategory::codeEditor);
    EXPECT_EQ(second->telemetryName, QStringLiteral("Visual Studio Code"));
    EXPECT_EQ(second->appDisplayName, QStringLiteral("Visual Studio Code"));
    EXPECT_EQ(second->bundleIdentifier, QStringLiteral("code"));
    EXPECT_EQ(second->windowTitle, QStringLiteral("main.cpp - project"));
    EXPECT_EQ(second->stableKey(), QStringLiteral("bundle:code"));
}

TEST_F(X11ActiveWindowSourceTest, StalledServerTimesOutAndRecovers)
{
    const xcb_window_t window
        = createManaged({.pid = 4301, .wmClass = QByteArray("xterm\0XTerm\0", 12), .title = "shell"});
    ASSERT_TRUE(activateAndWait(window));

    ::kill(pid_t(s_session->serverProcessId()), SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    const auto stalled = m_source->activeWindow(250ms);
    const qint64 elapsed = timer.elapsed();
    const auto focus = m_source->focusedWindow();
    ::kill(pid_t(s_session->serverProcessId()), SIGCONT);

    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), ActiveWindowSource::Failure::timedOut);
    EXPECT_LT(elapsed, 5000);
    EXPECT_FALSE(focus);

    // The late answers are discarded and the connection keeps working.
    EXPECT_TRUE(waitUntil([&] {
        const auto active = m_source->activeWindow(250ms);
        return active && *active && (*active)->windowId == window;
    }));
}

TEST(X11ActiveWindowSourceSessionTest, UnavailableWithoutAnX11Display)
{
    QProcessEnvironment wayland;
    wayland.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    wayland.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    const auto onWayland = X11ActiveWindowSource::createForSession(wayland);
    EXPECT_FALSE(onWayland->isAvailable());
    EXPECT_EQ(onWayland->activeWindow(250ms).error(), ActiveWindowSource::Failure::unavailable);
    EXPECT_FALSE(onWayland->focusedWindow());
    EXPECT_TRUE(onWayland->windowsFrontToBack().isEmpty());

    EXPECT_FALSE(X11ActiveWindowSource::createForSession(QProcessEnvironment())->isAvailable());
    X11ActiveWindowSource missing(QStringLiteral(":65000"));
    EXPECT_FALSE(missing.isAvailable());

    // The detector then takes its own path for a missing frontmost application.
    ManualClock clock;
    ActiveAppDetector detector(ActiveAppDetector::Dependencies {
        .windows = onWayland, .applications = nullptr, .clock = &clock, .ownProcessIdentifier = 1});
    EXPECT_TRUE(detector.detectActiveApp().isUnavailable());
}

} // namespace
