#pragma once

#include "Services/Transcription/RecordingStopReason.h"

#include <QString>

namespace murmelo {

// A stop that waits until the recording has started: an ordinary stop for a reason,
// or a stop because the input device changed (with both device names).
struct PendingStopRequest {
    enum class Kind { reason, deviceChange };

    Kind kind = Kind::reason;
    RecordingStopReason reason = RecordingStopReason::completed;
    QString from;
    QString to;

    static PendingStopRequest forReason(RecordingStopReason reason) { return {Kind::reason, reason, {}, {}}; }
    static PendingStopRequest forDeviceChange(QString from, QString to)
    {
        return {Kind::deviceChange, RecordingStopReason::deviceChange, std::move(from), std::move(to)};
    }
};

} // namespace murmelo
