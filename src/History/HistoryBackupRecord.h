#pragma once

#include "History/HistoryStoreBookkeeping.h"

#include <QMutex>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace murmelo {

// The newest history backup folder: kept in memory for this run and in the user
// defaults across runs. Only a completed backup writes it; it is cleared when the
// folder has disappeared. Safe to use from any thread.
class HistoryBackupRecord {
public:
    explicit HistoryBackupRecord(std::shared_ptr<HistoryStoreBookkeeping> bookkeeping);

    // At store creation: takes the remembered folder when it still exists.
    void restoreLastBackupPathIfNeeded();
    void recordCompletedBackup(const QString &folderPath);

    std::optional<QString> lastBackupPath() const;
    // The folder of the last backup, from memory or else the user defaults; clears
    // the record when nothing exists there any more.
    std::optional<QString> lastBackupURL();
    bool hasLastBackup() const;
    // Checks off the calling thread whether the folder still exists and clears the
    // record when it does not.
    QCoro::Task<void> refreshLastBackupAvailability();

private:
    void clear();

    std::shared_ptr<HistoryStoreBookkeeping> m_bookkeeping;
    mutable QMutex m_mutex;
    std::optional<QString> m_lastBackupPath;
};

} // namespace murmelo
