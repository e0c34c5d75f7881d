#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// A value copy of one pending-audio entry of the history list, for the
// transcription manager's pending-audio check.
struct PendingAudioSnapshotEntry {
    QString audioID;
    bool needsDurationCheck = false;
    std::optional<double> knownDuration;
    bool hadPendingError = false;

    bool operator==(const PendingAudioSnapshotEntry &) const = default;
};

} // namespace murmelo
