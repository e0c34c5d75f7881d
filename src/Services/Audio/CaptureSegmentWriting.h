#pragma once

#include "Services/Audio/Capture/CaptureError.h"

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <memory>
#include <vector>

namespace murmelo {

// What the capture audio processor needs of the session's segment writer. The
// writer runs these one at a time on its own executor.
class CaptureSegmentWriting {
public:
    virtual ~CaptureSegmentWriting() = default;

    // Writes the first `sampleCount` samples into the open segment: true when a
    // segment was open, false when none is; the write's failure otherwise.
    virtual QCoro::Task<tl::expected<bool, CaptureError>> writeIfActive(
        std::shared_ptr<const std::vector<float>> samples, qint64 sampleCount)
        = 0;
    // Whether the open segment has reached its target length.
    virtual QCoro::Task<bool> shouldRotate() = 0;
    // The open segment's length in seconds; 0 when none is open.
    virtual QCoro::Task<double> currentSegmentDuration() = 0;
};

} // namespace murmelo
