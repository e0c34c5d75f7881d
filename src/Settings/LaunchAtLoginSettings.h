#pragma once

#include "Platform/LoginItemService.h"
#include "Settings/LaunchAtLoginSystemState.h"

#include <QSet>

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <optional>

#include <memory>

namespace murmelo {

struct SettingsEnvironment;
struct SettingsState;

// Launch at login kept in step with the system's login-item record, which always wins:
// the status is read off the GUI thread and published, a change of the setting registers
// or unregisters, and when the two disagree the setting follows the system silently. Each
// refresh and each update replaces the one before it; an outcome counts only while its
// request is still the current one, so quick on/off/on ends with the last request.
//
// The Dock icon part: the activation policy follows onboarding, the setting and the main
// window; where the platform has no dock presence the seam does nothing.
class LaunchAtLoginSettings {
public:
    LaunchAtLoginSettings(SettingsState &state, const SettingsEnvironment &environment);
    ~LaunchAtLoginSettings();

    static LaunchAtLoginSystemStatus systemStatus(LoginItemService::Status status);
    static QString metricsName(LaunchAtLoginSystemStatus status);

    // The first-run default and the registration it asks for.
    void loadSetting();
    // After the load: registers when the load chose a first-run default of true.
    void registerAfterBootstrapIfNeeded();

    void refreshLaunchAtLoginState(const QString &source);
    // Reads and reconciles like a refresh, then hands the status on; not replaced by a
    // later refresh.
    void refreshLaunchAtLoginStateThen(
        const QString &source, std::function<void(LaunchAtLoginSystemStatus)> then);
    void scheduleLaunchAtLoginUpdate();
    void setLaunchAtLoginEnabledSilently(bool enabled);
    void openLoginItemsSettings();
    bool isInstalledInApplicationsFolder() const;

    static bool dockActivationPolicyIsRegular(
        bool showDockIcon, bool onboardingComplete, bool mainWindowOpen);
    void applyDockIconVisibility();

    // Runs the event loop until the refresh and update under way have finished (tests).
    bool waitUntilSettled();

private:
    // Reads the status off the GUI thread and continues on it, unless this object is gone.
    void readStatus(std::function<void(LaunchAtLoginSystemStatus)> then);
    template <typename T, typename Then> void whenDone(QFuture<T> future, Then then);
    void finishUpdate(quint64 generation, bool requestedEnabled, LaunchAtLoginSystemStatus before,
        LaunchAtLoginSystemStatus after, const QString &error);
    void launchAtLoginChanged(bool previous);
    void reconcile(LaunchAtLoginSystemStatus status, const QString &source);
    void presentOutcome(bool requestedEnabled, LaunchAtLoginSystemStatus status);
    void report(const char *code, const char *message, bool warning, LaunchAtLoginSystemStatus before,
        std::optional<LaunchAtLoginSystemStatus> after, const QString &error);
    void toast(const QString &title, const QString &subtitle);
    void trackOnce(const QString &metric, const QString &bucket);

    SettingsState &m_state;
    std::shared_ptr<LoginItemService> m_items;
    std::function<void(const QString &, const QString &)> m_showToast;
    std::function<void(const QString &, const QJsonObject &)> m_recordEvent;
    std::function<bool()> m_mainWindowOpen;
    std::function<void(bool)> m_setActivationPolicy;
    std::optional<bool> m_activationRegular;
    quint64 m_refreshGeneration = 0;
    quint64 m_updateGeneration = 0;
    int m_running = 0;
    QSet<QString> m_trackedOnce;
    // Tasks under way hold it weakly and end when the settings object is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The continuations run in its thread (the GUI thread).
    QObject m_context;
    // The login-item calls, one at a time.
    QThreadPool m_pool;
};

} // namespace murmelo
