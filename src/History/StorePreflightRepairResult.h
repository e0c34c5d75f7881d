#pragma once

#include <QtGlobal>

#include <optional>

namespace murmelo {

// What the preflight found and repaired. A repaired count is 0 when its repair did
// not run or changed nothing, and absent when the repair failed.
struct StorePreflightRepairResult {
    qint64 orphanedAudioReferences = 0;
    std::optional<qint64> repairedAudioReferences = 0;
    qint64 pendingTimestampDriftCount = 0;
    std::optional<qint64> repairedPendingTimestamps = 0;
    qint64 missingAudioFileIDCount = 0;
    std::optional<qint64> repairedMissingAudioFileIDs = 0;

    // Nothing found (a missing, unchanged, unopenable or clean file).
    static StorePreflightRepairResult neutral() { return {}; }

    bool foundIssues() const
    {
        return orphanedAudioReferences > 0 || pendingTimestampDriftCount > 0 || missingAudioFileIDCount > 0;
    }
    bool repairFailed() const
    {
        return !repairedAudioReferences || !repairedPendingTimestamps || !repairedMissingAudioFileIDs;
    }

    bool operator==(const StorePreflightRepairResult &) const = default;
};

} // namespace murmelo
