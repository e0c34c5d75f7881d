#pragma once

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace murmelo {

// What the refresh trigger uses of the runtime-configuration manager.
class RuntimeConfigRefreshing {
public:
    virtual ~RuntimeConfigRefreshing() = default;

    virtual bool isRefreshDue() const = 0;
    // Returns at once while another refresh runs, and, without force, when no refresh
    // is due. Never fails: a failure is the manager's to record and report.
    virtual QCoro::Task<void> refresh(QString reason, bool force) = 0;
};

// Fetches the remote runtime configuration at launch ("launch") and on activation
// ("did_become_active") only when it is missing or twelve hours old. GUI thread.
class RuntimeConfigRefreshTrigger {
public:
    RuntimeConfigRefreshTrigger() = delete;

    static constexpr qint64 refreshIntervalSeconds = 43200;

    // The due rule: no cached document, no recorded success, or twelve hours or more
    // since the last success. A clock set back before the last success is not due.
    static bool isRefreshDue(
        bool hasCachedResponse, const std::optional<QDateTime> &lastSuccessAt, const QDateTime &now);

    // The reason only labels a failure report.
    static QCoro::Task<void> refreshIfNeeded(RuntimeConfigRefreshing &manager, QString reason);
};

} // namespace murmelo
