#pragma once

#include "Platform/AudioFormat.h"

#include <optional>

namespace murmelo {

// What the session summary of an input graph needs to know about its last run,
// taken when the graph stops.
struct SessionSummarySnapshot {
    std::optional<AudioFormat> inputFormat; // the delivered one-channel format
    std::optional<AudioFormat> inputNodeFormat; // the device's own format
    quint32 tapBufferSizeFrames = 0;
    double tapSampleRate = 0;
};

} // namespace murmelo
