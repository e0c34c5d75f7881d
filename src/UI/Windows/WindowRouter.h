#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace murmelo {

class MainNavigation;
class MainWindowController;

// Turns a short request identifier into action: navigation changes and the main
// window, or one of the auxiliary windows. Repeats of one identifier within a second
// are dropped. GUI thread only.
class WindowRouter {
public:
    WindowRouter() = delete;

    // The windows the application shell holds; a missing one makes its requests do nothing.
    struct Shell {
        MainWindowController *mainWindowController = nullptr;
        std::function<void()> showLicenses;
        std::function<void()> showAnalyticsConsent;
        std::function<void()> showMemoryPressureWarning;
        // Records an anonymous metric by name; the metrics service stands behind it.
        std::function<void(const QString &metric)> recordMetric;
    };
    static void setShell(Shell shell);
    static const Shell &shell();

    static inline const QString breadcrumbThrottleKey = QStringLiteral("Murmelo_Breadcrumb_WindowRequest");
    static constexpr double breadcrumbInterval = 120.0;
    static constexpr qint64 repeatIntervalMs = 1000;

    static void handleWindowRequest(const QString &identifier, MainNavigation *navigation);
    static bool shouldHandleRequest(const QString &identifier);
    static void openMainWindow(MainNavigation &navigation);
    static QWidget *existingWindow(const QString &identifier);

    // The clock of the repeat rule; tests replace it. Resetting forgets every request.
    static void setClock(std::function<QDateTime()> clock);
    static void reset();
};

} // namespace murmelo
