#pragma once

#include "Platform/ActiveWindowSource.h"
#include "Platform/RunningApplicationResolver.h"
#include "Support/ActiveAppDetectionOutcome.h"
#include "Support/AppClassification.h"
#include "Support/Async/Clock.h"
#include "Support/WebDestination.h"

#include <QDateTime>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace murmelo {

// Answers which application is about to receive the text of a dictation and what
// kind of destination it is: the active window's application, confirmed by the
// keyboard focus, with its front window's title when confirmed, classified by the
// destination rules. A result is reused for half a second while the same process
// stays frontmost. Detections run one at a time, on the caller's thread, under
// the detector's lock, which alone guards the cache.
class ActiveAppDetector {
public:
    struct Dependencies {
        std::shared_ptr<ActiveWindowSource> windows;
        std::shared_ptr<RunningApplicationResolver> applications;
        const Clock *clock = nullptr;
        // This program's own process, whose windows never give a title.
        qint32 ownProcessIdentifier = 0;
    };

    // An entry younger than this, in seconds, is reused.
    static constexpr double cacheDuration = 0.5;
    // How long the frontmost application lookup may take before the detection
    // goes on without one.
    static constexpr std::chrono::milliseconds frontmostLookupTimeout {250};

    // The one detector of the process, over the X11 desktop of this session;
    // created on first use and kept for the life of the process.
    static ActiveAppDetector &shared();

    explicit ActiveAppDetector(Dependencies dependencies);
    ~ActiveAppDetector();

    ActiveAppDetector(const ActiveAppDetector &) = delete;
    ActiveAppDetector &operator=(const ActiveAppDetector &) = delete;

    // Empties the cache before the next detection; never waits.
    void start();
    // Synchronous; callable from any thread. Never fails: `unavailable` when there
    // is no frontmost application and no fresh result.
    ActiveAppDetectionOutcome detectActiveApp();

    // Classification of an application known only as text, for callers that hold
    // no running application.
    static ActiveAppInfo classifyDestination(const std::optional<QString> &bundleIdentifier,
        const std::optional<QString> &appName, const std::optional<QString> &windowTitle);
    static std::optional<WebDestination> webDestination(const QString &windowTitle);

private:
    enum class FocusCheckResult { focused, notTrusted, notFocused };

    struct CacheEntry {
        QDateTime timestamp;
        std::optional<qint32> processIdentifier;
        std::optional<QString> bundleIdentifier;
        ActiveAppInfo info;
    };

    std::optional<DesktopWindow> frontmostApplication();
    ActiveAppDetectionOutcome detect(const std::optional<DesktopWindow> &frontmost);
    bool isFresh(const CacheEntry &entry, const QDateTime &now) const;
    static ActiveAppDetectionStatus statusFor(FocusCheckResult focus);
    FocusCheckResult checkFocus(qint32 processIdentifier);
    std::optional<QString> windowTitle(qint32 processIdentifier);
    AppClassification resolveClassification(
        const RunningApplication &application, const std::optional<QString> &windowTitle);

    Dependencies m_dependencies;
    QMutex m_mutex;
    std::optional<CacheEntry> m_cache; // guarded by m_mutex
    std::atomic<bool> m_clearRequested = false;
};

} // namespace murmelo
