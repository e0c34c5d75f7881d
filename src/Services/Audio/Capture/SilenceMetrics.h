#pragma once

#include <QtGlobal>

#include <optional>

namespace murmelo {

// One reading of the input graph's silence watchdog.
struct SilenceMetrics {
    qint64 silentBuffers = 0;
    qint64 totalBuffers = 0;
    double silentPercent = 0; // 0 to 100; 0 while no buffer was seen
    std::optional<qint64> lastNonSilentAgeMs;
    bool hasNonSilentSamples = false;

    bool operator==(const SilenceMetrics &) const = default;
};

} // namespace murmelo
