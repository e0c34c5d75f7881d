#include "Cloud/RuntimeConfigRefreshTrigger.h"

namespace murmelo {

bool RuntimeConfigRefreshTrigger::isRefreshDue(
    bool hasCachedResponse, const std::optional<QDateTime> &lastSuccessAt, const QDateTime &now)
{
    if (!hasCachedResponse || !lastSuccessAt)
        return true;
    return lastSuccessAt->msecsTo(now) >= refreshIntervalSeconds * 1000;
}

QCoro::Task<void> RuntimeConfigRefreshTrigger::refreshIfNeeded(
    RuntimeConfigRefreshing &manager, QString reason)
{
    if (!manager.isRefreshDue())
        co_return;
    co_await manager.refresh(std::move(reason), false);
}

} // namespace murmelo
