#include "Support/ActiveAppDetector.h"

#include "Platform/linux/X11ActiveWindowSource.h"
#include "Support/DestinationClassifier.h"
#include "Support/Logger.h"

#include <QCoreApplication>

namespace murmelo {

ActiveAppDetector &ActiveAppDetector::shared()
{
    // Never destroyed: the detector lives as long as the process.
    static ActiveAppDetector *const detector = new ActiveAppDetector(Dependencies {
        .windows = X11ActiveWindowSource::createForSession(QProcessEnvironment::systemEnvironment()),
        .applications = std::make_shared<RunningApplicationResolver>(std::make_shared<DesktopEntryIndex>()),
        .clock = &Clock::system(),
        .ownProcessIdentifier = qint32(QCoreApplication::applicationPid()),
    });
    return *detector;
}

ActiveAppDetector::ActiveAppDetector(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

ActiveAppDetector::~ActiveAppDetector() = default;

void ActiveAppDetector::start()
{
    m_clearRequested = true;
}

ActiveAppDetectionOutcome ActiveAppDetector::detectActiveApp()
{
    // The frontmost application is read before the lock is taken, so a slow
    // display server holds up only this caller.
    const std::optional<DesktopWindow> frontmost = frontmostApplication();
    QMutexLocker lock(&m_mutex);
    if (m_clearRequested.exchange(false))
        m_cache.reset();
    return detect(frontmost);
}

ActiveAppInfo ActiveAppDetector::classifyDestination(const std::optional<QString> &bundleIdentifier,
    const std::optional<QString> &appName, const std::optional<QString> &windowTitle)
{
    return DestinationClassifier::classifyDestination(bundleIdentifier, appName, windowTitle);
}

std::optional<WebDestination> ActiveAppDetector::webDestination(const QString &windowTitle)
{
    return WebDestination::forWindowTitle(windowTitle);
}

std::optional<DesktopWindow> ActiveAppDetector::frontmostApplication()
{
    const auto active = m_dependencies.windows->activeWindow(frontmostLookupTimeout);
    if (active)
        return *active;
    if (active.error() == ActiveWindowSource::Failure::timedOut) {
        Logger::warning(
            QStringLiteral("[ActiveAppDetector] Timed out waiting for frontmost app lookup on main thread"),
            LogCategory::analytics);
    }
    return std::nullopt;
}

bool ActiveAppDetector::isFresh(const CacheEntry &entry, const QDateTime &now) const
{
    // An entry from the future (the clock was set back) has a negative age and
    // counts as fresh.
    const double age = double(entry.timestamp.msecsTo(now)) / 1000.0;
    return age < cacheDuration;
}

ActiveAppDetectionOutcome ActiveAppDetector::detect(const std::optional<DesktopWindow> &frontmost)
{
    const QDateTime now = m_dependencies.clock->now();

    if (!frontmost) {
        if (m_cache && isFresh(*m_cache, now))
            return ActiveAppDetectionOutcome::success(m_cache->info);
        m_cache.reset();
        return ActiveAppDetectionOutcome::unavailable();
    }

    const std::optional<qint32> pid = frontmost->processIdentifier;
    // A window that names no process is never taken for a cached one.
    if (pid && m_cache && m_cache->processIdentifier == pid && isFresh(*m_cache, now))
        return ActiveAppDetectionOutcome::success(m_cache->info);

    ActiveAppDetectionStatus status
        = pid ? statusFor(checkFocus(*pid)) : ActiveAppDetectionStatus::degradedAXUnavailable;
    const std::optional<QString> title
        = pid && status == ActiveAppDetectionStatus::confirmed ? windowTitle(*pid) : std::nullopt;

    const RunningApplication application = m_dependencies.applications
        ? m_dependencies.applications->resolve(*frontmost)
        : RunningApplicationResolver(nullptr).resolve(*frontmost);
    const AppClassification classification = resolveClassification(application, title);
    if (classification.appDisplayName == QLatin1String("Unknown") && !application.bundleIdentifier)
        status = ActiveAppDetectionStatus::unresolved;

    ActiveAppInfo info {
        .category = classification.category,
        .subcategory = classification.subcategory,
        .telemetryName = classification.telemetryName,
        .appDisplayName = classification.appDisplayName,
        .bundleIdentifier = application.bundleIdentifier,
        .processIdentifier = pid,
        .windowTitle = title,
        .detectionSource = DestinationClassifier::detectionSource(status, title),
        .detectionStatus = status,
    };
    m_cache = CacheEntry {now, pid, application.bundleIdentifier, info};
    return ActiveAppDetectionOutcome::success(std::move(info));
}

ActiveAppDetectionStatus ActiveAppDetector::statusFor(FocusCheckResult focus)
{
    switch (focus) {
    case FocusCheckResult::focused:
        return ActiveAppDetectionStatus::confirmed;
    case FocusCheckResult::notFocused:
        return ActiveAppDetectionStatus::degradedFocusMismatch;
    case FocusCheckResult::notTrusted:
        break;
    }
    return ActiveAppDetectionStatus::degradedAXUnavailable;
}

ActiveAppDetector::FocusCheckResult ActiveAppDetector::checkFocus(qint32 processIdentifier)
{
    const std::optional<DesktopWindow> focused = m_dependencies.windows->focusedWindow();
    if (!focused || !focused->processIdentifier)
        return FocusCheckResult::notTrusted;
    return *focused->processIdentifier == processIdentifier ? FocusCheckResult::focused
                                                            : FocusCheckResult::notFocused;
}

std::optional<QString> ActiveAppDetector::windowTitle(qint32 processIdentifier)
{
    for (const DesktopWindow &window : m_dependencies.windows->windowsFrontToBack()) {
        if (window.processIdentifier != processIdentifier || !window.isNormalLayer || !window.isOnScreen)
            continue;
        if (window.processIdentifier == m_dependencies.ownProcessIdentifier || !window.title)
            continue;
        const QString title = window.title->trimmed();
        if (!title.isEmpty())
            return title;
    }
    return std::nullopt;
}

AppClassification ActiveAppDetector::resolveClassification(
    const RunningApplication &application, const std::optional<QString> &windowTitle)
{
    return DestinationClassifier::classify(application, windowTitle);
}

} // namespace murmelo
