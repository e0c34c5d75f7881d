#pragma once

#include "TextProcessing/Delivery/PastedAppInfo.h"

#include <QDateTime>
#include <QMutex>

#include <optional>
#include <utility>

namespace murmelo {

class Clock;

// Where the last dictated text went and when that was recorded: one entry, replaced
// by every paste (also by one whose destination was unknown), never expiring.
// Thread-safe; each call is atomic with respect to the others.
class PasteTargetContextCache {
public:
    explicit PasteTargetContextCache(const Clock &clock);

    // The one cache of the process, created on first use.
    static PasteTargetContextCache &shared();

    void update(const std::optional<PastedAppInfo> &target);
    std::pair<std::optional<PastedAppInfo>, std::optional<QDateTime>> snapshot() const;

private:
    const Clock &m_clock;
    mutable QMutex m_mutex;
    std::optional<PastedAppInfo> m_lastTarget;
    std::optional<QDateTime> m_lastUpdatedAt;
};

} // namespace murmelo
