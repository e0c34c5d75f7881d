#pragma once

#include "History/StorePreflightRepairResult.h"
#include "History/TranscriptionStoreEnvironment.h"

#include <QString>

#include <optional>

namespace murmelo {

// Examines the history database file directly through SQLite before the store
// opens it: counts three known inconsistencies between transcript and audio-asset
// rows, repairs each kind present in a transaction of its own, compacts the file
// after a repair that changed rows, and remembers the file's date and size so that
// an unchanged file is not examined again. Reports only diagnostics events.
// Every step opens and closes its own connection; none creates the file.
class TranscriptionStorePreflight {
public:
    explicit TranscriptionStorePreflight(const TranscriptionStoreEnvironment &environment);

    StorePreflightRepairResult runStorePreflight(const QString &storePath);

    bool isStoreUnchangedSinceLastPreflight(const QString &storePath) const;
    void recordPreflightBaseline(const QString &storePath);

    static bool canOpenDatabase(const QString &storePath, int flags);
    static qint64 countOrphanedAudioReferences(const QString &storePath);
    static qint64 countPendingTimestampDrift(const QString &storePath);
    static qint64 countMissingAudioFileIDs(const QString &storePath);
    static std::optional<qint64> repairOrphanedAudioReferences(const QString &storePath);
    static std::optional<qint64> repairPendingTimestampDrift(const QString &storePath);
    static std::optional<qint64> repairMissingAudioFileIDs(const QString &storePath);
    static bool vacuumDatabase(const QString &storePath);

    static const QString countOrphanedAudioReferencesSQL;
    static const QString countPendingTimestampDriftSQL;
    static const QString countMissingAudioFileIDsSQL;
    static const QString repairOrphanedAudioReferencesSQL;
    static const QString repairPendingTimestampDriftSQL;
    static const QString repairMissingAudioFileIDsSQL;

private:
    void record(const QString &name, DiagnosticsFields fields) const;

    const TranscriptionStoreEnvironment &m_environment;
};

} // namespace murmelo
