#include "Services/Audio/Capture/SegmentNormalizer.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Services/Audio/Capture/CaptureTestReports.h"
#include "Services/Audio/Capture/SessionTranscriptionAudioBuilder.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cerrno>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class SegmentNormalizerTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_dir;
};

TEST_F(SegmentNormalizerTest, FileAlreadyInTheTargetFormatIsCopied)
{
    const QString source = path(QStringLiteral("ready.WAV"));
    ASSERT_TRUE(writeTone(source, 16000, 1, 1600, 440, 0.5f, AudioFileContainer::wav));
    const auto normalized = SegmentNormalizer::normalizeNow(source, path(QStringLiteral("out.wav")));
    ASSERT_TRUE(normalized);
    EXPECT_EQ(*normalized, path(QStringLiteral("out.wav")));
    EXPECT_EQ(readBytes(*normalized), readBytes(source));

    // The copy does not overwrite: the file system's own error comes back.
    const auto again = SegmentNormalizer::normalizeNow(source, path(QStringLiteral("out.wav")));
    ASSERT_FALSE(again);
    ASSERT_TRUE(again.error().get<UnderlyingError>());
    EXPECT_EQ(again.error().get<UnderlyingError>()->code, EEXIST);
}

TEST_F(SegmentNormalizerTest, SameAudioInAnotherContainerIsConverted)
{
    const QString source = path(QStringLiteral("ready.caf"));
    ASSERT_TRUE(writeTone(source, 16000, 1, 1600, 440, 0.5f));
    const QString output = path(QStringLiteral("out.wav"));
    writeBytes(output, "an older file is replaced on this path");
    const auto normalized = SegmentNormalizer::normalizeNow(source, output);
    ASSERT_TRUE(normalized);
    const ReadAudio audio = readAudioFile(output);
    EXPECT_EQ(audio.sampleRate, 16000);
    EXPECT_EQ(audio.frames(), 1600);
}

TEST_F(SegmentNormalizerTest, IntegerFileAt16kIsConvertedToFloat)
{
    const QString source = path(QStringLiteral("int16.wav"));
    SF_INFO info {};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(source).constData(), SFM_WRITE, &info);
    ASSERT_TRUE(file);
    const auto tone = sineFrames(16000, 1, 1600, 440, 0.5f);
    sf_writef_float(file, tone.data(), 1600);
    sf_close(file);

    const auto normalized = SegmentNormalizer::normalizeNow(source, path(QStringLiteral("out.wav")));
    ASSERT_TRUE(normalized);
    auto result = AudioFile::openForReading(*normalized);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fileFormat().commonFormat, AudioCommonFormat::float32);
}

TEST_F(SegmentNormalizerTest, ConversionKeepsLengthLevelAndFrequency)
{
    struct Case {
        double rate;
        quint32 channels;
        qint64 frames;
        qint64 expectedFrames;
    };
    for (const Case &c :
        {Case {48000, 1, 48000, 16000}, Case {44100, 2, 1000, 362}, Case {44100, 6, 44100, 16000}}) {
        const QString source = path(QStringLiteral("src-%1-%2.caf").arg(c.rate).arg(c.channels));
        ASSERT_TRUE(writeTone(source, c.rate, c.channels, c.frames, 1000, 0.5f));
        const auto normalized = SegmentNormalizer::normalizeNow(source, source + QStringLiteral(".wav"));
        ASSERT_TRUE(normalized) << normalized.error().localizedDescription().toStdString();
        const ReadAudio audio = readAudioFile(*normalized);
        EXPECT_EQ(audio.sampleRate, 16000);
        EXPECT_EQ(audio.channels, 1u);
        EXPECT_EQ(audio.frames(), c.expectedFrames);
        if (c.expectedFrames > 4000) {
            const float *middle = audio.samples.data() + 1000;
            EXPECT_NEAR(rms(middle, std::size_t(c.expectedFrames - 2000)), 0.5 / std::sqrt(2.0), 0.005);
            EXPECT_NEAR(toneAmplitude(middle, std::size_t(c.expectedFrames - 2000), 16000, 1000), 0.5, 0.01);
        }
    }
}

TEST_F(SegmentNormalizerTest, DefaultDestinationIsAFreshPrivateFile)
{
    const QString source = path(QStringLiteral("a.caf"));
    ASSERT_TRUE(writeTone(source, 48000, 1, 4800, 440, 0.5f));
    const auto first = SegmentNormalizer::normalizeNow(source);
    const auto second = QCoro::waitFor(SegmentNormalizer::normalize(source));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    for (const QString &file : {*first, *second}) {
        EXPECT_EQ(QFileInfo(file).path(), SessionTranscriptionAudioBuilder::temporaryAudioDirectory());
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("norm-")));
        EXPECT_TRUE(file.endsWith(QStringLiteral(".wav")));
    }
    SegmentNormalizer::cleanup({path(QStringLiteral("missing.wav")), *first, *second});
    EXPECT_FALSE(QFileInfo::exists(*first));
    EXPECT_FALSE(QFileInfo::exists(*second));
}

TEST_F(SegmentNormalizerTest, SourceThatIsNotAudioFailsToRead)
{
    writeBytes(path(QStringLiteral("notes.caf")), "plain text");
    CapturedReports reports;
    const auto normalized
        = SegmentNormalizer::normalizeNow(path(QStringLiteral("notes.caf")), path(QStringLiteral("out.wav")));
    ASSERT_FALSE(normalized);
    ASSERT_TRUE(normalized.error().get<NormalizationError>());
    EXPECT_EQ(normalized.error().get<NormalizationError>()->kind, NormalizationError::Kind::sourceReadFailed);
    EXPECT_TRUE(
        normalized.error().localizedDescription().startsWith(QStringLiteral("Failed to read source: ")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out.wav"))));
    ASSERT_EQ(reports.codes(), QStringList {"segment_normalization_source_read_failed"});
    EXPECT_EQ(reports.reports().front().surface, QStringLiteral("segment_normalizer"));
    EXPECT_EQ(reports.reports().front().extraProperties.value(QStringLiteral("source")).toString(),
        QStringLiteral("notes.caf"));
}

TEST(NormalizationErrorTest, DescriptionsHaveNoFullStop)
{
    EXPECT_EQ(NormalizationError::conversionFailed(QStringLiteral("x")).errorDescription(),
        QStringLiteral("Audio conversion failed: x"));
    EXPECT_EQ(NormalizationError::writeError(QStringLiteral("x")).errorDescription(),
        QStringLiteral("Failed to write normalized audio: x"));
    EXPECT_EQ(NormalizationError::formatCreationFailed().errorDescription(),
        QStringLiteral("Failed to create target audio format"));
    EXPECT_EQ(NormalizationError::converterCreationFailed().errorDescription(),
        QStringLiteral("Failed to create audio converter"));
    EXPECT_EQ(NormalizationError::bufferCreationFailed().errorDescription(),
        QStringLiteral("Failed to create audio buffer"));
}

} // namespace
