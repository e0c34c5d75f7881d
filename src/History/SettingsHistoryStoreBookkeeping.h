#pragma once

#include "History/HistoryStoreBookkeeping.h"

#include <QMutex>
#include <QSettings>

#include <memory>

namespace murmelo {

// The bookkeeping kept in the application's user-defaults file (an INI file in the
// XDG config folder) through QSettings directly, until the typed user-defaults
// layer serves these keys.
class SettingsHistoryStoreBookkeeping final : public HistoryStoreBookkeeping {
public:
    // The application's own defaults file.
    SettingsHistoryStoreBookkeeping();
    // A given INI file (tests).
    explicit SettingsHistoryStoreBookkeeping(const QString &iniPath);

    std::optional<QDateTime> preflightModificationDate() const override;
    std::optional<qint64> preflightFileSize() const override;
    void setPreflightBaseline(const QDateTime &modificationDate, qint64 fileSize) override;

    std::optional<QString> lastBackupPath() const override;
    void setLastBackupPath(const QString &path) override;
    void removeLastBackupPath() override;

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace murmelo
