#include "Support/ThrottleGate.h"

#include "Platform/UserDefaults.h"
#include "Settings/SettingsManager.h"

#include <QHash>

#include <mutex>
#include <optional>

namespace murmelo {

namespace {

struct CacheKey {
    QString key;
    QString defaultsIdentifier;

    bool operator==(const CacheKey &) const = default;
};

size_t qHash(const CacheKey &cacheKey, size_t seed = 0)
{
    return qHashMulti(seed, cacheKey.key, cacheKey.defaultsIdentifier);
}

struct GateState {
    std::mutex lock;
    QHash<CacheKey, QDateTime> lastRunCache;
};

GateState &state()
{
    static GateState *const gate = new GateState;
    return *gate;
}

ThrottleGate::WindowTest intervalTest(const QDateTime &now, double minimumInterval)
{
    return [now, minimumInterval](const QDateTime &last) {
        const double elapsed = double(last.msecsTo(now)) / 1000.0;
        return minimumInterval > elapsed;
    };
}

ThrottleGate::WindowTest sameDayTest(const QDateTime &now)
{
    return [now](const QDateTime &last) { return last.toLocalTime().date() == now.toLocalTime().date(); };
}

std::optional<QDateTime> cachedTime(const CacheKey &cacheKey)
{
    GateState &gate = state();
    std::lock_guard guard(gate.lock);
    const auto it = gate.lastRunCache.constFind(cacheKey);
    if (it == gate.lastRunCache.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

bool ThrottleGate::evaluate(
    const QString &key, const QDateTime &now, UserDefaults &defaults, const WindowTest &isWithinWindow)
{
    const CacheKey cacheKey {key, defaults.storeIdentity()};

    // The store is read once per key and store in a process, outside the lock; after
    // that the cache decides.
    std::optional<QDateTime> persisted;
    if (!cachedTime(cacheKey)) {
        persisted = defaults.dateValue(key);
        if (persisted && !persisted->isValid())
            persisted.reset();
    }

    {
        GateState &gate = state();
        std::lock_guard guard(gate.lock);
        auto it = gate.lastRunCache.find(cacheKey);
        // An entry another caller made in the meantime wins over the stored time.
        if (persisted && it == gate.lastRunCache.end())
            it = gate.lastRunCache.insert(cacheKey, *persisted);
        if (it != gate.lastRunCache.end() && isWithinWindow(*it))
            return false;
        gate.lastRunCache.insert(cacheKey, now);
    }

    defaults.setDate(key, now);
    return true;
}

bool ThrottleGate::shouldProceed(
    const QString &key, const QDateTime &now, UserDefaults &defaults, double minimumInterval)
{
    return evaluate(key, now, defaults, intervalTest(now, minimumInterval));
}

bool ThrottleGate::shouldProceed(const QString &key, double minimumInterval)
{
    const auto defaults = SettingsManager::sharedDefaults();
    return shouldProceed(key, QDateTime::currentDateTimeUtc(), *defaults, minimumInterval);
}

bool ThrottleGate::shouldProceedOncePerDay(const QString &key, const QDateTime &now, UserDefaults &defaults)
{
    return evaluate(key, now, defaults, sameDayTest(now));
}

bool ThrottleGate::shouldProceedOncePerDay(const QString &key)
{
    const auto defaults = SettingsManager::sharedDefaults();
    return shouldProceedOncePerDay(key, QDateTime::currentDateTimeUtc(), *defaults);
}

bool ThrottleGate::shouldProceedInMemory(const QString &key, const QDateTime &now, double minimumInterval)
{
    // The settings' store is chosen once per process by its environment; opening a
    // handle per check only to learn its identity would cost more than the check.
    static const QString standardIdentity = SettingsManager::sharedDefaults()->storeIdentity();
    const CacheKey cacheKey {key, standardIdentity};
    const WindowTest isWithinWindow = intervalTest(now, minimumInterval);
    GateState &gate = state();
    std::lock_guard guard(gate.lock);
    const auto it = gate.lastRunCache.constFind(cacheKey);
    if (it != gate.lastRunCache.constEnd() && isWithinWindow(*it))
        return false;
    gate.lastRunCache.insert(cacheKey, now);
    return true;
}

bool ThrottleGate::shouldProceedInMemory(const QString &key, double minimumInterval)
{
    return shouldProceedInMemory(key, QDateTime::currentDateTimeUtc(), minimumInterval);
}

} // namespace murmelo
