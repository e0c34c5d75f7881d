#include "Services/Transcription/NeuralAudio/AudioSampleAccumulator.h"

#include "Support/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <sys/stat.h>
#include <utime.h>

using namespace murmelo;

namespace {

std::vector<float> ramp(size_t count, float from = 0)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

std::unique_ptr<AudioSampleAccumulator> make(double rate = 16000, double interval = 0.3)
{
    auto made = AudioSampleAccumulator::create(rate, interval);
    EXPECT_TRUE(made) << (made ? "" : made.error().message.toStdString());
    return made ? std::move(*made) : nullptr;
}

} // namespace

TEST(AudioSampleAccumulatorTest, ThresholdIsTheIntervalWithAFloor)
{
    EXPECT_EQ(make(16000, 0.3)->flushThresholdBytes(), 19200);
    EXPECT_EQ(make(8000, 0.1)->flushThresholdBytes(), 6400);
}

TEST(AudioSampleAccumulatorTest, BuffersBelowTheThresholdAndFlushesAtIt)
{
    auto accumulator = make();
    ASSERT_TRUE(accumulator->append(ramp(4799)));
    EXPECT_EQ(accumulator->bufferedBytes(), 4799 * 4);
    EXPECT_EQ(QFileInfo(accumulator->filePath()).size(), 0);
    ASSERT_TRUE(accumulator->append(ramp(1, 4799)));
    EXPECT_EQ(accumulator->bufferedBytes(), 0);
    EXPECT_EQ(QFileInfo(accumulator->filePath()).size(), 4800 * 4);
    EXPECT_EQ(accumulator->totalSamples(), 4800);
}

TEST(AudioSampleAccumulatorTest, ReadsBackEverySampleInOrderAndRefusesLaterAppends)
{
    auto accumulator = make();
    const auto samples = ramp(12345);
    for (size_t at = 0; at < samples.size(); at += 1000)
        ASSERT_TRUE(
            accumulator->append(std::span(samples).subspan(at, std::min<size_t>(1000, samples.size() - at))));
    EXPECT_EQ(*accumulator->readAllSamples(), samples);

    const auto refused = accumulator->append(ramp(3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AudioSampleAccumulatorErrorKind::appendAfterFinalize);
    EXPECT_EQ(refused.error().message, QStringLiteral("Cannot append after finalizing samples"));
    EXPECT_TRUE(accumulator->append({}));
    EXPECT_EQ(*accumulator->readAllSamples(), samples);
}

TEST(AudioSampleAccumulatorTest, NothingAppendedReadsBackEmpty)
{
    auto accumulator = make();
    const auto samples = accumulator->readAllSamples();
    ASSERT_TRUE(samples);
    EXPECT_TRUE(samples->empty());
    EXPECT_TRUE(QFileInfo::exists(accumulator->filePath()));
}

TEST(AudioSampleAccumulatorTest, TruncatedFileFailsWithBothSizes)
{
    auto accumulator = make();
    ASSERT_TRUE(accumulator->append(ramp(100)));
    ASSERT_TRUE(accumulator->finalizeForReading());
    ASSERT_TRUE(QFile::resize(accumulator->filePath(), 200));
    const auto read = accumulator->readAllSamples();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, AudioSampleAccumulatorErrorKind::unexpectedSize);
    EXPECT_EQ(read.error().message,
        QStringLiteral("Unexpected raw audio size (expected: 400 bytes, actual: 200 bytes)"));
}

TEST(AudioSampleAccumulatorTest, OwnerOnlyFolderAndFileThatDiscardAndReleaseDelete)
{
    auto accumulator = make();
    const QString path = accumulator->filePath();
    EXPECT_EQ(QFileInfo(path).dir().dirName(), QStringLiteral("MurmeloAudio"));
    EXPECT_FALSE(path.startsWith(QDir::tempPath() + QStringLiteral("/MurmeloAudio")));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    accumulator->discard();
    EXPECT_FALSE(QFileInfo::exists(path));
    accumulator->discard();
    auto other = make();
    const QString otherPath = other->filePath();
    other.reset();
    EXPECT_FALSE(QFileInfo::exists(otherPath));
}

TEST(AudioSampleAccumulatorTest, TestDataRootHoldsTheFolder)
{
    QTemporaryDir root;
    qputenv("MURMELO_TEST_DATA_ROOT", root.path().toUtf8());
    auto accumulator = make();
    qunsetenv("MURMELO_TEST_DATA_ROOT");
    EXPECT_EQ(
        QFileInfo(accumulator->filePath()).absolutePath(), root.filePath(QStringLiteral("MurmeloAudio")));
}

TEST(AudioSampleAccumulatorTest, SweepRemovesOnlyRawFilesOlderThanADay)
{
    const QString folder = *AudioSampleAccumulator::sampleFolder();
    const auto write = [&](const QString &name, qint64 ageSeconds) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        const time_t stamp = time(nullptr) - ageSeconds;
        const utimbuf times {stamp, stamp};
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    };
    const QString stale = write(QStringLiteral("stale.raw"), 86400 + 120);
    const QString fresh = write(QStringLiteral("fresh.raw"), 86400 - 120);
    const QString other = write(QStringLiteral("keep.txt"), 3 * 86400);
    auto live = make();

    EXPECT_EQ(AudioSampleAccumulator::sweepStaleSampleFiles(), 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(live->filePath()));
    QFile::remove(fresh);
    QFile::remove(other);
}
