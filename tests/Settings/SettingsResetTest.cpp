#include "SettingsTestSupport.h"

#include "Platform/linux/IniUserDefaults.h"
#include "Settings/SettingsReset.h"
#include "Support/AppPaths.h"
#include "TestSupport/ChildTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = SettingsKey;
using V = UserDefaults::Value;

constexpr char settingsFileVariable[] = "MURMELO_RESET_SETTINGS_FILE";
constexpr char testRootVariable[] = "MURMELO_RESET_TEST_ROOT";

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
}

TEST(SettingsResetChild, ResetsEverything)
{
    const QString path = qEnvironmentVariable(settingsFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as a child of TheCompleteResetRemovesOnlyItsOwnTargets";
    // The test program clears the data root at start; the child takes it from its own variable.
    qputenv("MURMELO_TEST_DATA_ROOT", qgetenv(testRootVariable));
    AppPaths::resetRootForTesting();
    auto defaults = std::make_shared<IniUserDefaults>(path);
    SettingsEnvironment environment;
    environment.errorSink
        = [](const TrackedError &error, const char *) { ADD_FAILURE() << error.code.toStdString(); };
    SettingsManager settings(defaults, environment);
    QEventLoop loop;
    bool quit = false;
    settings.performCompleteReset([&] {
        quit = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(quit);
    ASSERT_TRUE(defaults->sync());
}

TEST(SettingsResetTest, TheCompleteResetRemovesOnlyItsOwnTargets)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString decoy = dir.filePath(QStringLiteral("decoy"));
    const QStringList targets {QStringLiteral("Database/murmelo.sqlite"), QStringLiteral("Recordings/a.wav"),
        QStringLiteral("ImportedFiles/b.mp3"), QStringLiteral("NeuralAudio/Models/m.onnx"),
        QStringLiteral("Caches/app.murmelo.Murmelo/c"), QStringLiteral("tmp/capture.caf")};
    for (const QString &target : targets)
        touch(root + QLatin1Char('/') + target);
    touch(root + QStringLiteral("/Diagnostics/keep.jsonl"));
    const QStringList decoys {QStringLiteral("NeuralAudio/Models/m.onnx"),
        QStringLiteral("cache/app.murmelo.Murmelo/c"), QStringLiteral("tmp/murmelo-other-user"),
        QStringLiteral("tmp/Murmelo Export/file"), QStringLiteral("linked/precious")};
    for (const QString &entry : decoys)
        touch(decoy + QLatin1Char('/') + entry);
    ASSERT_TRUE(QFile::link(decoy + QStringLiteral("/linked"), root + QStringLiteral("/Recordings/link")));

    const QString settingsPath = dir.filePath(QStringLiteral("settings.ini"));
    {
        IniUserDefaults seeded(settingsPath);
        seeded.set(QLatin1String(SettingsReset::statisticsKey), V(QByteArray("stats")));
        seeded.set(SettingsKeys::rawValue(K::hourlyRate), V(120.0));
        seeded.set(QStringLiteral("SomeOtherComponent_Key"), V(true));
        ASSERT_TRUE(seeded.sync());
    }

    const ChildTestResult child = runChildTest(QStringLiteral("SettingsResetChild.ResetsEverything"),
        dir.filePath(QStringLiteral("child")),
        {{QLatin1String(settingsFileVariable), settingsPath}, {QLatin1String(testRootVariable), root},
            {QStringLiteral("TMPDIR"), decoy + QStringLiteral("/tmp")},
            {QStringLiteral("XDG_CACHE_HOME"), decoy + QStringLiteral("/cache")}});
    ASSERT_TRUE(child.passed()) << child.output.toStdString();

    for (const QString &target : targets)
        EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + target)) << target;
    for (const char *folder : {"Database", "Recordings", "ImportedFiles", "NeuralAudio", "tmp"})
        EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(folder))) << folder;
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Diagnostics/keep.jsonl")));
    for (const QString &entry : decoys)
        EXPECT_TRUE(QFileInfo::exists(decoy + QLatin1Char('/') + entry)) << entry;

    IniUserDefaults after(settingsPath);
    EXPECT_EQ(after.object(QLatin1String(SettingsReset::statisticsKey)), V(QByteArray("stats")));
    EXPECT_FALSE(after.object(QStringLiteral("SomeOtherComponent_Key")).has_value());
    EXPECT_FALSE(after.object(SettingsKeys::rawValue(K::hourlyRate)).has_value());
}

TEST(SettingsResetTest, ResetToDefaultsReloadsAndKeepsTheAnalyticsFlag)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setHourlyRate(120.0);
    settings.setOnboardingComplete(true);
    harness.telemetry->events.clear();
    settings.resetToDefaults();
    EXPECT_EQ(settings.hourlyRate(), 75.0);
    EXPECT_FALSE(settings.onboardingComplete());
    EXPECT_EQ(harness.stored(K::hourlyRate), V(75.0)) << "the reload writes the default it assigns";
    EXPECT_TRUE(settings.analyticsReady());
    EXPECT_FALSE(settings.lastEvaluatedBaselineVersion().has_value());
    EXPECT_TRUE(harness.defaults->object(QLatin1String(MigrationManager::storageKey)).has_value())
        << "applied migrations stay applied";
}

TEST(SettingsResetTest, TheConfirmationSaysWhatHappens)
{
    EXPECT_EQ(SettingsReset::confirmationTitle(), QStringLiteral("Reset Murmelo?"));
    const QStringList lines = SettingsReset::confirmationText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[2], QStringLiteral("\u2022 Delete all transcription history"));
    EXPECT_EQ(lines.last(), QStringLiteral("You'll need to re-download the models on next launch."));
}

TEST(SettingsResetTest, ATargetThatIsALinkIsRemovedAsALink)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("outside/keep")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("target"))));
    EXPECT_TRUE(SettingsReset::removeTarget(dir.filePath(QStringLiteral("target"))).isEmpty());
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("target"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("outside/keep"))));
    EXPECT_TRUE(SettingsReset::removeTarget(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

} // namespace
