#include "History/SettingsHistoryStoreBookkeeping.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(SettingsBookkeepingTest, BaselineSurvivesAReopenAndOtherTypesReadAsMissing)
{
    QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("defaults.ini"));
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'767'225'600'123, Qt::UTC);
    {
        SettingsHistoryStoreBookkeeping bookkeeping(ini);
        EXPECT_EQ(bookkeeping.preflightModificationDate(), std::nullopt);
        bookkeeping.setPreflightBaseline(date, 123456789012);
        bookkeeping.setLastBackupPath(QStringLiteral("/backups/one"));
    }
    {
        SettingsHistoryStoreBookkeeping bookkeeping(ini);
        EXPECT_EQ(bookkeeping.preflightModificationDate(), date);
        EXPECT_EQ(bookkeeping.preflightFileSize(), 123456789012);
        EXPECT_EQ(bookkeeping.lastBackupPath(), QStringLiteral("/backups/one"));
        bookkeeping.removeLastBackupPath();
        EXPECT_EQ(bookkeeping.lastBackupPath(), std::nullopt);
    }
    {
        QSettings raw(ini, QSettings::IniFormat);
        raw.setValue(HistoryStoreBookkeeping::preflightModificationDateKey(), QStringLiteral("yesterday"));
        raw.setValue(HistoryStoreBookkeeping::preflightFileSizeKey(), QStringLiteral("big"));
    }
    SettingsHistoryStoreBookkeeping bookkeeping(ini);
    EXPECT_EQ(bookkeeping.preflightModificationDate(), std::nullopt);
    EXPECT_EQ(bookkeeping.preflightFileSize(), std::nullopt);
}

} // namespace
