#include "Support/ActiveAppDetector.h"
#include "Platform/fakes/FakeActiveWindowSource.h"
#include "Support/Async/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

using St = ActiveAppDetectionStatus;
using Src = ActiveAppDetectionSource;

constexpr qint32 ownPid = 100;
constexpr qint32 firefoxPid = 200;
constexpr qint32 editorPid = 300;

DesktopWindow makeWindow(quint32 id, std::optional<qint32> pid, const char *instance, const char *className,
    std::optional<QString> title)
{
    DesktopWindow window;
    window.windowId = id;
    window.processIdentifier = pid;
    window.wmClassInstance = QString::fromUtf8(instance);
    window.wmClassName = QString::fromUtf8(className);
    window.title = std::move(title);
    return window;
}

class ActiveAppDetectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_applications.isValid());
        writeEntry("firefox-esr.desktop",
            "[Desktop Entry]\nType=Application\nName=Firefox ESR\n"
            "Exec=/usr/lib/firefox-esr/firefox-esr %u\nStartupWMClass=firefox-esr\n");
        writeEntry("code.desktop",
            "[Desktop Entry]\nType=Application\nName=Visual Studio Code\n"
            "Exec=/usr/share/code/code --unity-launch %F\nStartupWMClass=Code\n");
        auto index = std::make_shared<DesktopEntryIndex>(
            DesktopEntryIndex::Options {.folders = {m_applications.path()}, .locale = QStringLiteral("C")});
        m_detector = std::make_unique<ActiveAppDetector>(ActiveAppDetector::Dependencies {
            .windows = m_windows,
            .applications = std::make_shared<RunningApplicationResolver>(index),
            .clock = &m_clock,
            .ownProcessIdentifier = ownPid,
        });
    }

    void writeEntry(const char *name, const char *contents)
    {
        QFile file(QDir(m_applications.path()).filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    ActiveAppInfo detectInfo()
    {
        const ActiveAppDetectionOutcome outcome = m_detector->detectActiveApp();
        EXPECT_TRUE(outcome.isSuccess());
        return outcome.info().value_or(ActiveAppInfo {});
    }

    const DesktopWindow firefox = makeWindow(
        1, firefoxPid, "Navigator", "firefox-esr", QStringLiteral("  Inbox - Gmail — Mozilla Firefox "));
    const DesktopWindow editor
        = makeWindow(2, editorPid, "code", "Code", QStringLiteral("main.cpp - project"));

    QTemporaryDir m_applications;
    std::shared_ptr<FakeActiveWindowSource> m_windows = std::make_shared<FakeActiveWindowSource>();
    ManualClock m_clock;
    std::unique_ptr<ActiveAppDetector> m_detector;
};

TEST_F(ActiveAppDetectorTest, ConfirmedDetectionNamesApplicationWebDestinationAndTitle)
{
    m_windows->activate(firefox);
    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.category, DestinationCategory::browser);
    EXPECT_EQ(info.subcategory, DestinationSubcategory::browserEmail);
    EXPECT_EQ(info.telemetryName, QStringLiteral("Gmail"));
    EXPECT_EQ(info.appDisplayName, QStringLiteral("Firefox ESR"));
    EXPECT_EQ(info.bundleIdentifier, QStringLiteral("firefox-esr"));
    EXPECT_EQ(info.processIdentifier, firefoxPid);
    EXPECT_EQ(info.windowTitle, QStringLiteral("Inbox - Gmail — Mozilla Firefox"));
    EXPECT_EQ(info.detectionSource, Src::workspacePlusAXPlusWindow);
    EXPECT_EQ(info.detectionStatus, St::confirmed);
    EXPECT_EQ(info.stableKey(), QStringLiteral("bundle:firefox-esr"));
}

TEST_F(ActiveAppDetectorTest, SameProcessWithinHalfASecondGetsTheCachedInfoUnchanged)
{
    m_windows->activate(editor);
    const ActiveAppInfo first = detectInfo();
    EXPECT_EQ(first.telemetryName, QStringLiteral("Visual Studio Code"));
    const int focusChecks = m_windows->focusedWindowCalls;
    const int windowLists = m_windows->windowListCalls;

    // Title and focus change, but the same process stays frontmost.
    DesktopWindow retitled = editor;
    retitled.title = QStringLiteral("other.cpp - project");
    m_windows->activate(retitled);
    m_windows->focused = firefox;
    m_clock.advance(300ms);
    EXPECT_EQ(detectInfo(), first);
    EXPECT_EQ(m_windows->focusedWindowCalls, focusChecks);
    EXPECT_EQ(m_windows->windowListCalls, windowLists);

    m_clock.advance(300ms);
    const ActiveAppInfo second = detectInfo();
    EXPECT_EQ(second.detectionStatus, St::degradedFocusMismatch);
    EXPECT_FALSE(second.windowTitle);
    EXPECT_EQ(m_windows->focusedWindowCalls, focusChecks + 1);
}

TEST_F(ActiveAppDetectorTest, EntryAgeIsMeasuredStrictlyAndAFutureEntryIsFresh)
{
    m_windows->activate(editor);
    const ActiveAppInfo first = detectInfo();
    m_windows->focused = firefox;

    // Exactly half a second old: a full detection.
    m_clock.advance(500ms);
    EXPECT_EQ(detectInfo().detectionStatus, St::degradedFocusMismatch);

    // The clock set back: the entry lies ahead of now and still counts as fresh.
    m_windows->activate(editor);
    m_clock.setNow(m_clock.now().addSecs(-60));
    EXPECT_EQ(detectInfo().detectionStatus, St::degradedFocusMismatch);
}

TEST_F(ActiveAppDetectorTest, AnotherProcessRunsAFullDetectionAndReplacesTheEntry)
{
    m_windows->activate(editor);
    detectInfo();
    m_clock.advance(100ms);
    m_windows->activate(firefox);
    const ActiveAppInfo second = detectInfo();
    EXPECT_EQ(second.processIdentifier, firefoxPid);
    EXPECT_EQ(second.subcategory, DestinationSubcategory::browserEmail);

    // The firefox entry now answers for firefox, not the editor.
    m_clock.advance(100ms);
    m_windows->activate(editor);
    EXPECT_EQ(detectInfo().processIdentifier, editorPid);
}

TEST_F(ActiveAppDetectorTest, WithoutFrontmostApplicationAFreshEntryOfAnyProcessAnswers)
{
    m_windows->activate(editor);
    const ActiveAppInfo first = detectInfo();

    m_windows->active = std::nullopt;
    m_clock.advance(200ms);
    EXPECT_EQ(m_detector->detectActiveApp(), ActiveAppDetectionOutcome::success(first));

    m_clock.advance(300ms);
    EXPECT_TRUE(m_detector->detectActiveApp().isUnavailable());

    // The stale entry was dropped: even with the clock set back it no longer answers.
    m_clock.setNow(m_clock.now().addMSecs(-400));
    EXPECT_TRUE(m_detector->detectActiveApp().isUnavailable());
}

TEST_F(ActiveAppDetectorTest, NoFrontmostApplicationAndNoEntryIsUnavailable)
{
    EXPECT_TRUE(m_detector->detectActiveApp().isUnavailable());
    m_windows->available = false;
    EXPECT_TRUE(m_detector->detectActiveApp().isUnavailable());
}

TEST_F(ActiveAppDetectorTest, TimedOutLookupFallsBackToTheFreshEntry)
{
    m_windows->activate(firefox);
    const ActiveAppInfo first = detectInfo();

    m_windows->activeWindowTimesOut = true;
    m_clock.advance(100ms);
    EXPECT_EQ(m_detector->detectActiveApp(), ActiveAppDetectionOutcome::success(first));
    m_clock.advance(1s);
    EXPECT_TRUE(m_detector->detectActiveApp().isUnavailable());
}

TEST_F(ActiveAppDetectorTest, UnreadableFocusDegradesAndReadsNoTitle)
{
    m_windows->activate(firefox);
    m_windows->focused = std::nullopt;
    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.detectionStatus, St::degradedAXUnavailable);
    EXPECT_EQ(info.detectionSource, Src::workspaceOnly);
    EXPECT_FALSE(info.windowTitle);
    // Without a title the browser keeps its own destination.
    EXPECT_EQ(info.subcategory, DestinationSubcategory::gecko);
    EXPECT_EQ(info.telemetryName, QStringLiteral("Firefox"));
    EXPECT_EQ(m_windows->windowListCalls, 0);
}

TEST_F(ActiveAppDetectorTest, FocusInAnotherProcessIsAMismatch)
{
    m_windows->activate(firefox);
    m_windows->focused = makeWindow(9, 999, "panel", "Panel", QStringLiteral("Floating panel"));
    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.detectionStatus, St::degradedFocusMismatch);
    EXPECT_EQ(info.detectionSource, Src::workspaceOnly);
    EXPECT_FALSE(info.windowTitle);
    EXPECT_EQ(info.destinationOutcome(), QStringLiteral("degraded_focus_mismatch"));
}

TEST_F(ActiveAppDetectorTest, TitleComesFromTheFrontmostOrdinaryVisibleWindowOfTheProcess)
{
    m_windows->activate(editor);
    DesktopWindow blank = makeWindow(10, editorPid, "code", "Code", QStringLiteral("  \n"));
    DesktopWindow menu = makeWindow(11, editorPid, "code", "Code", QStringLiteral("Menu"));
    menu.isNormalLayer = false;
    DesktopWindow minimised = makeWindow(12, editorPid, "code", "Code", QStringLiteral("Minimised"));
    minimised.isOnScreen = false;
    DesktopWindow untitled = makeWindow(13, editorPid, "code", "Code", std::nullopt);
    DesktopWindow otherProcess
        = makeWindow(14, firefoxPid, "Navigator", "firefox-esr", QStringLiteral("Firefox"));
    DesktopWindow real = makeWindow(15, editorPid, "code", "Code", QStringLiteral("  notes.md - project  "));
    m_windows->windows = {blank, menu, minimised, untitled, otherProcess, real};

    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.windowTitle, QStringLiteral("notes.md - project"));
    EXPECT_EQ(info.detectionSource, Src::workspacePlusAXPlusWindow);
}

TEST_F(ActiveAppDetectorTest, NoUsableWindowLeavesConfirmedWithoutTitle)
{
    m_windows->activate(editor);
    m_windows->windows.clear();
    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.detectionStatus, St::confirmed);
    EXPECT_EQ(info.detectionSource, Src::workspacePlusAX);
    EXPECT_FALSE(info.windowTitle);
}

TEST_F(ActiveAppDetectorTest, OwnWindowsNeverGiveATitle)
{
    const DesktopWindow own = makeWindow(20, ownPid, "murmelo", "Murmelo", QStringLiteral("Settings"));
    m_windows->activate(own);
    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.detectionStatus, St::confirmed);
    EXPECT_EQ(info.detectionSource, Src::workspacePlusAX);
    EXPECT_EQ(info.appDisplayName, QStringLiteral("Murmelo"));
    EXPECT_EQ(info.category, DestinationCategory::other);
}

TEST_F(ActiveAppDetectorTest, NamelessApplicationIsUnresolvedButKeepsItsTitle)
{
    const DesktopWindow anonymous = makeWindow(30, 400, "", "", QStringLiteral("Untitled tool"));
    m_windows->activate(anonymous);
    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.detectionStatus, St::unresolved);
    EXPECT_EQ(info.detectionSource, Src::workspaceOnly);
    EXPECT_EQ(info.windowTitle, QStringLiteral("Untitled tool"));
    EXPECT_EQ(info.appDisplayName, QStringLiteral("Unknown"));
    EXPECT_EQ(info.telemetryName, QStringLiteral("Unknown"));
    EXPECT_EQ(info.subcategory, DestinationSubcategory::unknown);
    EXPECT_EQ(info.stableKey(), QStringLiteral("unresolved"));
}

TEST_F(ActiveAppDetectorTest, ApplicationWithoutDesktopEntryIsNamedByItsWindowClass)
{
    const DesktopWindow slack = makeWindow(31, 500, "slack", "Slack", QStringLiteral("general - Slack"));
    m_windows->activate(slack);
    const ActiveAppInfo info = detectInfo();
    EXPECT_EQ(info.appDisplayName, QStringLiteral("Slack"));
    EXPECT_EQ(info.telemetryName, QStringLiteral("Slack"));
    EXPECT_EQ(info.category, DestinationCategory::communication);
    EXPECT_FALSE(info.bundleIdentifier);
    EXPECT_EQ(info.stableKey(), QStringLiteral("name:slack"));
}

TEST_F(ActiveAppDetectorTest, WindowWithoutProcessIsNeverTakenFromTheCache)
{
    const DesktopWindow noPid = makeWindow(40, std::nullopt, "xterm", "XTerm", QStringLiteral("shell"));
    m_windows->activate(noPid);
    const ActiveAppInfo first = detectInfo();
    EXPECT_EQ(first.detectionStatus, St::degradedAXUnavailable);
    EXPECT_FALSE(first.processIdentifier);
    EXPECT_EQ(first.appDisplayName, QStringLiteral("XTerm"));

    const DesktopWindow otherNoPid
        = makeWindow(41, std::nullopt, "xclock", "XClock", QStringLiteral("clock"));
    m_windows->activate(otherNoPid);
    EXPECT_EQ(detectInfo().appDisplayName, QStringLiteral("XClock"));
}

TEST_F(ActiveAppDetectorTest, StartEmptiesTheCache)
{
    m_windows->activate(editor);
    detectInfo();
    m_windows->focused = firefox;
    m_detector->start();
    m_clock.advance(100ms);
    EXPECT_EQ(detectInfo().detectionStatus, St::degradedFocusMismatch);
}

TEST_F(ActiveAppDetectorTest, ConcurrentCallersShareOneDetection)
{
    m_windows->activate(firefox);
    std::vector<std::thread> callers;
    std::vector<ActiveAppDetectionOutcome> outcomes(8, ActiveAppDetectionOutcome::unavailable());
    for (size_t i = 0; i < outcomes.size(); ++i)
        callers.emplace_back([&, i] { outcomes[i] = m_detector->detectActiveApp(); });
    for (auto &caller : callers)
        caller.join();
    for (const auto &outcome : outcomes)
        EXPECT_EQ(outcome, outcomes.front());
    EXPECT_TRUE(outcomes.front().isSuccess());
    EXPECT_EQ(m_windows->windowListCalls, 1);
}

} // namespace
