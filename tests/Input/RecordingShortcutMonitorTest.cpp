#include "Input/RecordingShortcutMonitor.h"
#include "Platform/fakes/FakeGlobalInputSource.h"
#include "Platform/fakes/FakePermissionHelper.h"
#include "Platform/fakes/FakeSessionLockState.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Support/Async/ManualClock.h"

#include "Settings/SettingsTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;
using namespace std::chrono_literals;

namespace {

using A = RecordingShortcutAction;
using Src = RecordingShortcutSource;

class MonitorFixture : public ::testing::Test {
protected:
    void SetUp() override { settings = &harness.start(); }

    RecordingShortcutMonitor &monitor()
    {
        if (!m_monitor) {
            QProcessEnvironment environment;
            m_monitor = std::make_unique<RecordingShortcutMonitor>(RecordingShortcutMonitor::Dependencies {
                *settings, source, permissions, clock, &lock, environment,
                [this](const TrackedError &error) { reports.append(error.code); }, [](auto &&...) {}});
            QObject::connect(m_monitor.get(), &RecordingShortcutMonitor::action,
                [this](const A &action) { actions.append(action); });
        }
        return *m_monitor;
    }
    // Moves the clock in 10 ms steps, noting when registrations were attempted.
    void advance(std::chrono::milliseconds total)
    {
        for (auto done = 0ms; done < total; done += 10ms) {
            clock.advance(10ms);
            for (int round = 0; round < 3; ++round)
                QCoreApplication::processEvents();
            noteAttempts();
        }
    }
    void noteAttempts()
    {
        while (source.registrationAttempts > seenAttempts) {
            ++seenAttempts;
            attemptTimes.append(elapsed());
        }
    }
    qint64 elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic()).count();
    }

    SettingsHarness harness;
    SettingsManager *settings = nullptr;
    ManualClock clock;
    FakeGlobalInputSource source;
    FakeSessionLockState lock;
    std::shared_ptr<FakePermissionHelper> permissions = std::make_shared<FakePermissionHelper>();
    QStringList reports;
    QList<A> actions;
    QList<qint64> attemptTimes;
    int seenAttempts = 0;

private:
    std::unique_ptr<RecordingShortcutMonitor> m_monitor;
};

TEST_F(MonitorFixture, RefusedHotKeyIsRetriedWithGrowingDelaysAndReportedOnce)
{
    settings->setRecordingHotkey(Hotkey::appStoreRecordingHotkey());
    source.registrationStatus = 10;
    monitor().restartMonitoring(RestartReason::settings);
    noteAttempts();
    advance(20s);
    EXPECT_EQ(attemptTimes, (QList<qint64> {0, 500, 1500, 3500, 7500}));
    EXPECT_EQ(reports, (QStringList {"hotkey_register_failed", "hotkey_init_failed"}));
    EXPECT_FALSE(monitor().isInitialized());
    EXPECT_EQ(monitor().lastHotkeyRegisterStatus(), 10);

    // The next start within 300 s reports the final failure again, but not the refusal.
    monitor().restartMonitoring(RestartReason::wake);
    advance(20s);
    EXPECT_EQ(reports, (QStringList {"hotkey_register_failed", "hotkey_init_failed", "hotkey_init_failed"}));
    advance(300s);
    monitor().restartMonitoring(RestartReason::wake);
    EXPECT_EQ(reports.count("hotkey_register_failed"), 2);
}

TEST_F(MonitorFixture, StartWaitsWhileTheSessionIsLocked)
{
    settings->setRecordingHotkey(Hotkey::appStoreRecordingHotkey());
    lock.setLocked(true);
    monitor().startMonitoring(RestartReason::startMonitoring);
    advance(5s);
    EXPECT_TRUE(source.hotKeys.isEmpty());
    lock.setLocked(false);
    EXPECT_TRUE(source.hotKeys.contains(RecordingShortcutMonitor::recordingHotKeyId));
    EXPECT_TRUE(monitor().isMonitoringHealthy());

    // Locking lets the grabs go; unlocking takes them again.
    lock.setLocked(true);
    EXPECT_TRUE(source.hotKeys.isEmpty());
    lock.setLocked(false);
    EXPECT_FALSE(source.hotKeys.isEmpty());
}

TEST_F(MonitorFixture, SettingsChangeMovesTheGrab)
{
    settings->setRecordingHotkey(Hotkey::appStoreRecordingHotkey());
    monitor().startMonitoring(RestartReason::startMonitoring);
    advance(2s);
    ASSERT_TRUE(monitor().isMonitoringHealthy());
    EXPECT_EQ(source.hotKeys.value(1).keyCode, quint16(2));
    settings->setRecordingHotkey(
        Hotkey({HotkeyPart::modifier(HotkeyModifierKind::control), HotkeyPart::keyCode(40)}));
    EXPECT_EQ(source.hotKeys.value(1).keyCode, quint16(40));

    settings->setRecordingHotkey(Hotkey::defaultRecordingHotkey());
    EXPECT_TRUE(source.hotKeys.isEmpty()) << "a modifier-only shortcut needs no grab";
    EXPECT_TRUE(source.isRawInputActive());
}

TEST_F(MonitorFixture, DefaultControlHoldsAndTaps)
{
    monitor().startMonitoring(RestartReason::startMonitoring);
    advance(2s);
    ASSERT_TRUE(monitor().isMonitoringHealthy());
    source.key(59, true);
    advance(1s);
    source.key(59, false);
    source.key(59, true);
    advance(50ms);
    source.key(59, false);
    advance(1s);
    EXPECT_EQ(actions,
        (QList<A> {A::pressBegan(Src::recordingShortcut), A::holdBegan(), A::holdEnded(),
            A::pressBegan(Src::recordingShortcut), A::holdBegan(), A::tap(Src::recordingShortcut)}));
}

TEST_F(MonitorFixture, MissingPermissionIsWaitedFor)
{
    permissions->setAccessibilityTrusted(false);
    monitor().startMonitoring(RestartReason::startMonitoring);
    advance(5s);
    EXPECT_FALSE(source.isRawInputActive());
    EXPECT_TRUE(monitor().isMissingModifierMonitorPermissions());
    permissions->setAccessibilityTrusted(true);
    advance(2100ms);
    EXPECT_TRUE(source.isRawInputActive());
    EXPECT_TRUE(monitor().isMonitoringHealthy());
}

TEST_F(MonitorFixture, UnavailableInputNeverStarts)
{
    source.available = false;
    monitor().startMonitoring(RestartReason::startMonitoring);
    monitor().startMonitoring(RestartReason::startMonitoring);
    advance(5s);
    EXPECT_EQ(source.registrationAttempts, 0);
    EXPECT_FALSE(source.isRawInputActive());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(MonitorFixture, HealthCheckRepairsALostSelection)
{
    monitor().startMonitoring(RestartReason::startMonitoring);
    advance(2s);
    ASSERT_TRUE(source.isRawInputActive());
    source.stopRawInput();
    EXPECT_FALSE(monitor().isMonitoringHealthy());
    advance(61s);
    EXPECT_TRUE(monitor().isMonitoringHealthy());
}

TEST_F(MonitorFixture, DisabledByEnvironment)
{
    QProcessEnvironment environment;
    for (const char *value : {"1", "TRUE", "true"}) {
        environment.insert(QStringLiteral("MURMELO_DISABLE_HOTKEYS"), QString::fromLatin1(value));
        EXPECT_FALSE(RecordingShortcutMonitor::hotkeysEnabledIn(environment)) << value;
    }
    for (const char *value : {"0", "yes", ""}) {
        environment.insert(QStringLiteral("MURMELO_DISABLE_HOTKEYS"), QString::fromLatin1(value));
        EXPECT_TRUE(RecordingShortcutMonitor::hotkeysEnabledIn(environment)) << value;
    }
}

} // namespace
