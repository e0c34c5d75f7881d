#pragma once

#include <vector>

namespace murmelo {

// The joined audio of a capture session and the length of the archive written.
struct SessionSegmentArchiveConversionResult {
    std::vector<float> samples; // mono, at the target rate, in segment order
    double archiveDuration = 0; // seconds; 0 when not a finite number
};

} // namespace murmelo
