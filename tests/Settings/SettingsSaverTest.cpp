#include "Settings/SettingsSaver.h"

#include "Platform/linux/IniUserDefaults.h"
#include "Settings/SettingsCodedValues.h"

#include "SettingsTestSupport.h"
#include "TestSupport/ChildTest.h"
#include "TestSupport/DiskConditions.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

const QString verifyFailed = QStringLiteral("settings_verify_failed");

// A store that cannot be written: one report and one notice for the whole outage,
// however many writes it spans; the first sync that works clears the notice, and the
// next outage is reported again.
TEST(SettingsSaverTest, AFailedSyncIsReportedOnceUntilASyncWorksAgain)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    ASSERT_TRUE(settings.saver().flush());
    ASSERT_TRUE(harness.errors.empty());

    harness.defaults->setSyncSucceeds(false);
    settings.setHourlyRate(90.0);
    EXPECT_FALSE(settings.saver().flush());
    EXPECT_EQ(harness.errorCodes(), std::vector<QString> {verifyFailed});
    const TrackedError &error = harness.errors.front().error;
    EXPECT_EQ(error.message, QStringLiteral("Settings verification failed"));
    EXPECT_EQ(error.operation, QStringLiteral("verify_settings"));
    EXPECT_EQ(error.surface, QStringLiteral("settings_manager"));
    EXPECT_EQ(error.extraProperties.value(QStringLiteral("stage")).toString(), QStringLiteral("sync"));
    EXPECT_EQ(settings.settingsSaveError(), SettingsCodedValues::settingsNotSavedNotice());
    EXPECT_EQ(settings.hourlyRate(), 90.0) << "the assigned value stays";

    settings.setTypingSpeedWPM(60.0);
    EXPECT_FALSE(settings.saver().flush());
    EXPECT_FALSE(settings.saver().flush()) << "a retry without a new write still syncs";
    EXPECT_EQ(harness.errors.size(), 1u);

    harness.defaults->setSyncSucceeds(true);
    EXPECT_TRUE(settings.saver().flush());
    EXPECT_FALSE(settings.settingsSaveError().has_value());
    EXPECT_FALSE(settings.saver().isFailing());

    harness.defaults->setSyncSucceeds(false);
    settings.setHourlyRate(100.0);
    EXPECT_FALSE(settings.saver().flush());
    EXPECT_EQ(harness.errorCodes(), (std::vector<QString> {verifyFailed, verifyFailed}));
    EXPECT_TRUE(settings.settingsSaveError().has_value());
}

// A burst of writes is synced once, soon after it ends, without anyone asking.
TEST(SettingsSaverTest, ABurstOfWritesIsSyncedOnce)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    ASSERT_TRUE(settings.saver().flush());
    const int before = harness.defaults->syncCount();
    for (int i = 0; i < 20; ++i)
        settings.setHourlyRate(10.0 + i);
    EXPECT_EQ(harness.defaults->syncCount(), before) << "nothing is synced inside the burst";
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.defaults->syncCount() > before; }));
    EXPECT_EQ(harness.defaults->syncCount(), before + 1);
    EXPECT_TRUE(settings.saver().flush());
    EXPECT_EQ(harness.defaults->syncCount(), before + 1) << "nothing left to sync";
}

// The last writes are synced when the settings object goes away, and a failure then
// is still reported.
TEST(SettingsSaverTest, TheEndFlushesAndReportsAFailure)
{
    SettingsHarness harness;
    harness.start().setHourlyRate(42.0);
    const int before = harness.defaults->syncCount();
    harness.defaults->setSyncSucceeds(false);
    harness.manager.reset();
    EXPECT_EQ(harness.defaults->syncCount(), before + 1);
    EXPECT_EQ(harness.errorCodes(), std::vector<QString> {verifyFailed});
}

constexpr char childFolderVariable[] = "MURMELO_SETTINGS_FULL_DISK_CHILD_FOLDER";

// The settings object over its real file on a full disk: the change is reported once
// and announced, the file keeps what it held, and once there is room everything
// written meanwhile reaches the file and the notice goes.
TEST(SettingsSaverChild, FullDisk)
{
    const QString folder = qEnvironmentVariable(childFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of SettingsOnAFullDiskAreReportedAndSavedLater";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/settings.ini");
    SettingsHarness harness;
    auto defaults = std::make_shared<IniUserDefaults>(path);
    SettingsManager settings(defaults, harness.environment);
    settings.completeStartup();
    ASSERT_TRUE(settings.saver().flush());
    const QByteArray before = fileBytes(path);
    ASSERT_FALSE(before.isEmpty());

    FileSizeLimit full(64);
    ASSERT_TRUE(full.isActive());
    settings.setTranscriptOverwriteText(QString(2000, QLatin1Char('w')));
    settings.setDictionaryTerms({QStringLiteral("Murmelo"), QStringLiteral("Pulse")});
    EXPECT_FALSE(settings.saver().flush());
    EXPECT_EQ(harness.errorCodes(), std::vector<QString> {verifyFailed});
    EXPECT_TRUE(settings.settingsSaveError().has_value());
    EXPECT_EQ(fileBytes(path), before) << "the previous file is kept";

    full.lift();
    EXPECT_TRUE(settings.saver().flush());
    EXPECT_FALSE(settings.settingsSaveError().has_value());
    SettingsHarness reloaded;
    SettingsManager fresh(std::make_shared<IniUserDefaults>(path), reloaded.environment);
    fresh.completeStartup();
    EXPECT_EQ(fresh.transcriptOverwriteText(), QString(2000, QLatin1Char('w')));
    EXPECT_EQ(fresh.dictionaryTerms(), (QStringList {QStringLiteral("Murmelo"), QStringLiteral("Pulse")}));
    EXPECT_EQ(harness.errors.size(), 1u);
}

TEST(SettingsSaverTest, SettingsOnAFullDiskAreReportedAndSavedLater)
{
    QTemporaryDir dir;
    const ChildTestResult child
        = runChildTest(QStringLiteral("SettingsSaverChild.FullDisk"), dir.filePath(QStringLiteral("child")),
            {{QLatin1String(childFolderVariable), dir.filePath(QStringLiteral("work"))}});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

} // namespace
