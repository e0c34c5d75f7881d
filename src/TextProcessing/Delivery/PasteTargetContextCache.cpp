#include "TextProcessing/Delivery/PasteTargetContextCache.h"

#include "Support/Async/Clock.h"

namespace murmelo {

PasteTargetContextCache::PasteTargetContextCache(const Clock &clock)
    : m_clock(clock)
{
}

PasteTargetContextCache &PasteTargetContextCache::shared()
{
    static PasteTargetContextCache cache(Clock::system());
    return cache;
}

void PasteTargetContextCache::update(const std::optional<PastedAppInfo> &target)
{
    QMutexLocker lock(&m_mutex);
    m_lastTarget = target;
    m_lastUpdatedAt = m_clock.now();
}

std::pair<std::optional<PastedAppInfo>, std::optional<QDateTime>> PasteTargetContextCache::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return {m_lastTarget, m_lastUpdatedAt};
}

} // namespace murmelo
