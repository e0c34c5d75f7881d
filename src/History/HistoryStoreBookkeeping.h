#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace murmelo {

// What the history store remembers between runs in the user defaults: the
// database file's modification date and size at the last clean preflight
// ("Murmelo_SwiftData_Preflight_DBModDate_V1", "Murmelo_SwiftData_Preflight_DBFileSize_V1")
// and the newest backup folder ("Murmelo_SwiftData_LastBackupPath_V1").
// A value stored with another type reads as missing. Callable from any thread.
class HistoryStoreBookkeeping {
public:
    virtual ~HistoryStoreBookkeeping() = default;

    virtual std::optional<QDateTime> preflightModificationDate() const = 0;
    virtual std::optional<qint64> preflightFileSize() const = 0;
    // Writes the date, then the size.
    virtual void setPreflightBaseline(const QDateTime &modificationDate, qint64 fileSize) = 0;

    virtual std::optional<QString> lastBackupPath() const = 0;
    virtual void setLastBackupPath(const QString &path) = 0;
    virtual void removeLastBackupPath() = 0;

    static QString preflightModificationDateKey()
    {
        return QStringLiteral("Murmelo_SwiftData_Preflight_DBModDate_V1");
    }
    static QString preflightFileSizeKey()
    {
        return QStringLiteral("Murmelo_SwiftData_Preflight_DBFileSize_V1");
    }
    static QString lastBackupPathKey() { return QStringLiteral("Murmelo_SwiftData_LastBackupPath_V1"); }
};

} // namespace murmelo
