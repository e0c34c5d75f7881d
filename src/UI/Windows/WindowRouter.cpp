#include "UI/Windows/WindowRouter.h"

#include "Services/Analytics/ErrorReporting/SentryService.h"
#include "Settings/SettingsManager.h"
#include "Support/AppNotificationCenter.h"
#include "Support/ThrottleGate.h"
#include "UI/MainWindow/MainNavigation.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/MainWindowController.h"
#include "UI/Windows/WindowID.h"

#include <QApplication>
#include <QWidget>

namespace murmelo {

namespace {

struct RouterState {
    WindowRouter::Shell shell;
    QHash<QString, QDateTime> lastRequestTimes;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
};

RouterState &state()
{
    static RouterState routerState;
    return routerState;
}

enum class Kind { navigation, window };

struct Route {
    const char *identifier;
    Kind kind;
    void (*navigate)(MainNavigation &);
    std::function<void()> WindowRouter::Shell::*show;
};

const Route routes[] = {
    {"main", Kind::navigation, [](MainNavigation &n) { n.setSelectedTab(MainTab::history); }, nullptr},
    {"dictionary", Kind::navigation, [](MainNavigation &n) { n.setSelectedTab(MainTab::dictionary); },
        nullptr},
    {"rules", Kind::navigation, [](MainNavigation &n) { n.openRewrite(); }, nullptr},
    {"rewrite", Kind::navigation, [](MainNavigation &n) { n.openRewrite(); }, nullptr},
    {"settings_general", Kind::navigation, [](MainNavigation &n) { n.openSettings(SettingsTab::general); },
        nullptr},
    {"settings_recording", Kind::navigation, [](MainNavigation &n) { n.openSettings(SettingsTab::general); },
        nullptr},
    {"settings", Kind::navigation, [](MainNavigation &n) { n.setShowingSettingsPopup(true); }, nullptr},
    {"stats", Kind::navigation,
        [](MainNavigation &n) {
            n.setShowingSettingsPopup(false);
            n.setSelectedTab(MainTab::stats);
        },
        nullptr},
    {"licenses", Kind::window, nullptr, &WindowRouter::Shell::showLicenses},
    {"analytics-consent", Kind::window, nullptr, &WindowRouter::Shell::showAnalyticsConsent},
    {"memory-pressure-warning", Kind::window, nullptr, &WindowRouter::Shell::showMemoryPressureWarning},
};

} // namespace

void WindowRouter::setShell(Shell shell)
{
    state().shell = std::move(shell);
}

const WindowRouter::Shell &WindowRouter::shell()
{
    return state().shell;
}

void WindowRouter::setClock(std::function<QDateTime()> clock)
{
    state().clock = std::move(clock);
}

void WindowRouter::reset()
{
    state().lastRequestTimes.clear();
}

bool WindowRouter::shouldHandleRequest(const QString &identifier)
{
    const QDateTime now = state().clock();
    auto &times = state().lastRequestTimes;
    if (const auto it = times.constFind(identifier); it != times.constEnd()) {
        const qint64 elapsed = it->msecsTo(now);
        if (elapsed >= 0 && elapsed < repeatIntervalMs)
            return false;
    }
    times.insert(identifier, now);
    return true;
}

void WindowRouter::handleWindowRequest(const QString &identifier, MainNavigation *navigation)
{
    if (!shouldHandleRequest(identifier))
        return;
    if (ThrottleGate::shouldProceed(breadcrumbThrottleKey, breadcrumbInterval)) {
        SentryService::shared().addBreadcrumb(QStringLiteral("window_router"),
            QStringLiteral("window_request"), CrashReportLevel::info, {{QStringLiteral("id"), identifier}});
    }
    for (const Route &route : routes) {
        if (identifier != QLatin1String(route.identifier))
            continue;
        if (route.kind == Kind::window) {
            if (const auto &show = state().shell.*route.show)
                show();
            return;
        }
        if (!navigation)
            return;
        route.navigate(*navigation);
        openMainWindow(*navigation);
        return;
    }
}

void WindowRouter::openMainWindow(MainNavigation &navigation)
{
    if (!SettingsManager::shared().onboardingComplete()) {
        AppNotificationCenter::postRequestOnboarding();
        return;
    }
    const Shell &shell = state().shell;
    if (navigation.showingSettingsPopup() && shell.recordMetric)
        shell.recordMetric(QStringLiteral("settings_opened"));
    if (MainWindowController *controller = shell.mainWindowController) {
        controller->ensureMovesToActiveSpace();
        controller->showWindow();
    }
}

QWidget *WindowRouter::existingWindow(const QString &identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == identifier)
            return widget;
    }
    return nullptr;
}

} // namespace murmelo
