#include "Services/Transcription/NeuralAudio/NeuralAudioBatchInputBuilder.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class NeuralAudioBatchInputBuilderTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString tone(const QString &name, double rate, quint32 channels, double seconds, double frequency = 440)
    {
        EXPECT_TRUE(writeTone(path(name), rate, channels, qint64(rate * seconds), frequency, 0.5f));
        return path(name);
    }

    QTemporaryDir m_dir;
};

TEST_F(NeuralAudioBatchInputBuilderTest, ArchiveHoldsExactlyTheReturnedSamples)
{
    const QStringList segments {tone(QStringLiteral("a.caf"), 48000, 2, 0.5),
        path(QStringLiteral("missing.caf")), tone(QStringLiteral("b.caf"), 44100, 1, 0.25)};
    const QString destination = path(QStringLiteral("new/folder/archive.wav"));
    const auto result
        = NeuralAudioBatchInputBuilder::convertSegmentsToArchive(segments, destination, 65536, 16000);
    ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
    EXPECT_NEAR(double(result->samples.size()), 12000, 2);
    EXPECT_DOUBLE_EQ(result->archiveDuration, double(result->samples.size()) / 16000.0);
    const ReadAudio audio = readAudioFile(destination);
    EXPECT_EQ(audio.sampleRate, 16000);
    EXPECT_EQ(audio.channels, 1u);
    EXPECT_EQ(audio.samples, result->samples);
    EXPECT_FALSE(QFileInfo::exists(NeuralAudioBatchInputBuilder::temporaryArchivePath(destination)));

    const auto samplesOnly = NeuralAudioBatchInputBuilder::convertSegmentsToSamples(segments, 4096, 16000);
    ASSERT_TRUE(samplesOnly);
    EXPECT_EQ(samplesOnly->size(), result->samples.size());
}

TEST_F(NeuralAudioBatchInputBuilderTest, NoSegmentsGiveAnEmptyArchive)
{
    const auto result = NeuralAudioBatchInputBuilder::convertSegmentsToArchive(
        {path(QStringLiteral("gone.caf"))}, path(QStringLiteral("archive.wav")), 65536, 16000);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->samples.empty());
    EXPECT_EQ(result->archiveDuration, 0);
    EXPECT_EQ(readAudioFile(path(QStringLiteral("archive.wav"))).frames(), 0);
}

TEST_F(NeuralAudioBatchInputBuilderTest, FailureLeavesAnExistingArchiveAsItWas)
{
    const QString destination = path(QStringLiteral("archive.wav"));
    writeBytes(destination, "previous archive");
    writeBytes(NeuralAudioBatchInputBuilder::temporaryArchivePath(destination), "stale");
    writeBytes(path(QStringLiteral("broken.caf")), "not audio");
    const auto result = NeuralAudioBatchInputBuilder::convertSegmentsToArchive(
        {tone(QStringLiteral("a.caf"), 48000, 1, 0.1), path(QStringLiteral("broken.caf"))}, destination,
        65536, 16000);
    ASSERT_FALSE(result);
    EXPECT_EQ(readBytes(destination), QByteArray("previous archive"));

    const auto retried = NeuralAudioBatchInputBuilder::convertSegmentsToArchive(
        {path(QStringLiteral("a.caf"))}, destination, 65536, 16000);
    ASSERT_TRUE(retried);
    EXPECT_EQ(readAudioFile(destination).frames(), qint64(retried->samples.size()));
}

TEST_F(NeuralAudioBatchInputBuilderTest, TemporaryNameKeepsTheExtensionLast)
{
    EXPECT_EQ(NeuralAudioBatchInputBuilder::temporaryArchivePath(QStringLiteral("/s/archive.wav")),
        QStringLiteral("/s/archive.tmp.wav"));
    EXPECT_EQ(NeuralAudioBatchInputBuilder::temporaryArchivePath(QStringLiteral("/s/archive")),
        QStringLiteral("/s/archive.tmp"));
}

TEST_F(NeuralAudioBatchInputBuilderTest, ReadFileSamplesAndCancellation)
{
    const QString file = tone(QStringLiteral("a.caf"), 22050, 2, 1.0, 1000);
    const auto samples = NeuralAudioBatchInputBuilder::readFileSamples(file, 1000, 16000);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(double(samples->size()), 16000, 1);
    EXPECT_NEAR(toneAmplitude(samples->data() + 1000, 14000, 16000, 1000), 0.5, 0.01);

    CancellationSource source;
    source.cancel();
    const auto cancelled = NeuralAudioBatchInputBuilder::readFileSamples(file, 1000, 16000, source.token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation());
    const auto archive = NeuralAudioBatchInputBuilder::convertSegmentsToArchive(
        {file}, path(QStringLiteral("c.wav")), 1000, 16000, source.token());
    ASSERT_FALSE(archive);
    EXPECT_TRUE(archive.error().isCancellation());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("c.wav"))));
}

TEST_F(NeuralAudioBatchInputBuilderTest, UnusableTargetRateFailsBeforeTouchingTheDisk)
{
    const auto result = NeuralAudioBatchInputBuilder::convertSegmentsToArchive(
        {}, path(QStringLiteral("x/archive.wav")), 65536, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AudioProcessingError(NormalizationError::bufferCreationFailed()));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x"))));
}

TEST_F(NeuralAudioBatchInputBuilderTest, ChunkBufferThatCannotBeHadSkipsTheRestOfThatFile)
{
    // a.caf: 3 chunks of 4000 frames; b.caf: 2 chunks. The second buffer for a.caf fails.
    const QStringList segments {
        tone(QStringLiteral("a.caf"), 16000, 1, 0.75), tone(QStringLiteral("b.caf"), 16000, 1, 0.5)};
    int calls = 0;
    const auto failSecond = [&](const PCMFormat &format, quint32 frames) -> std::optional<AudioPCMBuffer> {
        return ++calls == 2 ? std::nullopt : AudioPCMBuffer::create(format, frames);
    };
    const QString destination = path(QStringLiteral("archive.wav"));
    const auto archive = NeuralAudioBatchInputBuilder::convertSegmentsToArchive(
        segments, destination, 4000, 16000, CancellationToken::none(), failSecond);
    ASSERT_TRUE(archive);
    EXPECT_EQ(calls, 4) << "a.caf's third chunk is not read, b.caf is read whole";
    const auto expected = NeuralAudioBatchInputBuilder::convertSegmentsToSamples(segments, 4000, 16000);
    ASSERT_TRUE(expected);
    ASSERT_EQ(archive->samples.size(), 4000u + 8000u);
    EXPECT_TRUE(std::equal(archive->samples.begin(), archive->samples.begin() + 4000, expected->begin()));
    EXPECT_TRUE(
        std::equal(archive->samples.begin() + 4000, archive->samples.end(), expected->begin() + 12000));
    EXPECT_EQ(readAudioFile(destination).samples, archive->samples);

    calls = 0;
    const auto samples = NeuralAudioBatchInputBuilder::convertSegmentsToSamples(
        segments, 4000, 16000, CancellationToken::none(), failSecond);
    ASSERT_TRUE(samples);
    EXPECT_EQ(*samples, archive->samples);

    // One file: the reading stops and keeps what was read.
    calls = 0;
    const auto file = NeuralAudioBatchInputBuilder::readFileSamples(
        segments[0], 4000, 16000, CancellationToken::none(), failSecond);
    ASSERT_TRUE(file);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(*file, std::vector<float>(expected->begin(), expected->begin() + 4000));
}

TEST_F(NeuralAudioBatchInputBuilderTest, SegmentsOfDifferentFormatsJoinIntoOneStream)
{
    // Each segment's resampler tail is drained when the next rate starts, so every
    // segment contributes its full length at the target rate.
    const QStringList segments {tone(QStringLiteral("a.caf"), 48000, 2, 0.5),
        tone(QStringLiteral("b.caf"), 16000, 1, 0.25), tone(QStringLiteral("c.caf"), 44100, 6, 0.5),
        tone(QStringLiteral("d.caf"), 44100, 1, 0.25)};
    const auto samples = NeuralAudioBatchInputBuilder::convertSegmentsToSamples(segments, 1024, 16000);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(double(samples->size()), 8000 + 4000 + 8000 + 4000, 4);
    // Each segment's last stretch is its tone, not silence or the next segment.
    for (const std::size_t end : {8000u, 12000u, 20000u}) {
        ASSERT_LE(end, samples->size());
        EXPECT_NEAR(toneAmplitude(samples->data() + end - 360, 320, 16000, 440), 0.5, 0.05)
            << "before " << end;
    }
}

} // namespace
