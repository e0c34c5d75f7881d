#include "Services/Audio/Capture/SessionTranscriptionAudioBuilder.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Support/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

struct ToneSegment {
    qint64 index;
    double rate;
    quint32 channels;
    double seconds;
    double frequency;
    SegmentStatus status = SegmentStatus::closed;
};

class SessionTranscriptionAudioBuilderTest : public ::testing::Test {
protected:
    QString sessionDirectory() const { return m_dir.path() + QStringLiteral("/S1"); }

    // A stopped session whose manifest lists the tones in the given order.
    SessionResult session(const QList<ToneSegment> &tones, const QString &id = QStringLiteral("ABC-123"))
    {
        SessionResult result;
        result.sessionID = id;
        result.sessionDirectory = sessionDirectory();
        for (const ToneSegment &tone : tones) {
            const QString name
                = QStringLiteral("segments/seg-%1.caf").arg(tone.index, 4, 10, QLatin1Char('0'));
            QDir().mkpath(sessionDirectory() + QStringLiteral("/segments"));
            EXPECT_TRUE(writeTone(sessionDirectory() + QLatin1Char('/') + name, tone.rate, tone.channels,
                qint64(tone.rate * tone.seconds), tone.frequency, 0.5f));
            SegmentInfo segment;
            segment.index = tone.index;
            segment.file = name;
            segment.status = tone.status;
            result.segments.append(segment);
        }
        return result;
    }

    QTemporaryDir m_dir;
};

TEST_F(SessionTranscriptionAudioBuilderTest, SegmentsOfDifferentFormatsJoinIntoExact16kMono)
{
    // Listed out of order; each segment has its own rate, channel count and tone.
    const QList<ToneSegment> tones {{3, 16000, 1, 0.25, 700}, {1, 48000, 1, 1.0, 300},
        {2, 44100, 2, 0.5, 500}, {4, 22050, 4, 0.5, 900}, {5, 48000, 1, 0.5, 100, SegmentStatus::corrupt}};
    const auto built = SessionTranscriptionAudioBuilder::buildNow(
        session(tones), SessionTranscriptionAudioDestination::persistentInSessionDirectory);
    ASSERT_TRUE(built) << built.error().localizedDescription().toStdString();
    EXPECT_EQ(built->url, sessionDirectory() + QStringLiteral("/archive.wav"));
    const ReadAudio audio = readAudioFile(built->url);
    ASSERT_EQ(audio.sampleRate, 16000);
    ASSERT_EQ(audio.channels, 1u);

    // Length: every usable segment, nothing more, nothing less.
    const qint64 expectedFrames = 16000 + 8000 + 4000 + 8000;
    EXPECT_NEAR(double(audio.frames()), double(expectedFrames), 2.0);
    EXPECT_NEAR(built->duration, double(audio.frames()) / 16000.0, 1e-9);

    // Level and frequency of each part, in index order: 300, 500, 700, 900 Hz.
    struct Part {
        qint64 start;
        qint64 frames;
        double frequency;
    };
    const Part parts[] = {{0, 16000, 300}, {16000, 8000, 500}, {24000, 4000, 700}, {28000, 8000, 900}};
    for (const Part &part : parts) {
        // Leave out the edges, where one tone meets the next.
        const float *middle = audio.samples.data() + part.start + 400;
        const std::size_t count = std::size_t(part.frames - 800);
        EXPECT_NEAR(rms(middle, count), 0.5 / std::sqrt(2.0), 0.005) << part.frequency;
        EXPECT_NEAR(toneAmplitude(middle, count, 16000, part.frequency), 0.5, 0.02) << part.frequency;
        for (const Part &other : parts) {
            if (other.frequency != part.frequency) {
                EXPECT_LT(toneAmplitude(middle, count, 16000, other.frequency), 0.02) << part.frequency;
            }
        }
    }
}

TEST_F(SessionTranscriptionAudioBuilderTest, TemporaryAudioLivesInThePrivateDataFolder)
{
    const auto built = SessionTranscriptionAudioBuilder::buildNow(
        session({{1, 48000, 1, 0.1, 440}}), SessionTranscriptionAudioDestination::temporary);
    ASSERT_TRUE(built);
    const QString folder = AppPaths::murmeloRoot() + QStringLiteral("/MurmeloSessionAudio");
    EXPECT_EQ(built->url, folder + QStringLiteral("/session-ABC-123.wav"));
    EXPECT_FALSE(built->url.startsWith(QDir::tempPath() + QStringLiteral("/MurmeloSessionAudio")));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(built->url).permissions() & 0x0077, 0);
    EXPECT_NEAR(built->duration, 0.1, 1e-3);
    built->cleanup();
    EXPECT_FALSE(QFileInfo::exists(built->url));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    built->cleanup();
}

TEST_F(SessionTranscriptionAudioBuilderTest, PersistentArchiveStaysAfterCleanup)
{
    const auto built = SessionTranscriptionAudioBuilder::buildNow(session({{1, 48000, 1, 0.1, 440}}),
        SessionTranscriptionAudioDestination::persistentInSessionDirectory);
    ASSERT_TRUE(built);
    built->cleanup();
    EXPECT_TRUE(QFileInfo::exists(sessionDirectory() + QStringLiteral("/archive.wav")));
}

TEST_F(SessionTranscriptionAudioBuilderTest, NoUsableSegmentFailsBeforeTouchingTheDisk)
{
    const SessionResult result = session(
        {{1, 48000, 1, 0.1, 440, SegmentStatus::writing}, {2, 48000, 1, 0.1, 440, SegmentStatus::corrupt}},
        QStringLiteral("NOTHING"));
    const auto built
        = SessionTranscriptionAudioBuilder::buildNow(result, SessionTranscriptionAudioDestination::temporary);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), AudioProcessingError(ExportError::noSegments()));
    EXPECT_FALSE(QFileInfo::exists(SessionTranscriptionAudioBuilder::temporaryAudioDirectory()
        + QStringLiteral("/session-NOTHING.wav")));
}

TEST_F(SessionTranscriptionAudioBuilderTest, ExporterErrorsPassThroughUnchanged)
{
    SessionResult result = session({{1, 48000, 1, 0.1, 440}}, QStringLiteral("GONE"));
    QDir(sessionDirectory() + QStringLiteral("/segments")).removeRecursively();
    const auto built
        = SessionTranscriptionAudioBuilder::buildNow(result, SessionTranscriptionAudioDestination::temporary);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), AudioProcessingError(ExportError::noUsableSegments()));
}

TEST_F(SessionTranscriptionAudioBuilderTest, SessionIDThatWouldLeaveTheFolderIsRefused)
{
    const auto built = SessionTranscriptionAudioBuilder::buildNow(
        session({{1, 48000, 1, 0.1, 440}}, QStringLiteral("../../escape")),
        SessionTranscriptionAudioDestination::temporary);
    ASSERT_FALSE(built);
    EXPECT_TRUE(built.error().get<UnderlyingError>());
    EXPECT_FALSE(QFileInfo::exists(AppPaths::murmeloRoot() + QStringLiteral("/../escape.wav")));
}

TEST_F(SessionTranscriptionAudioBuilderTest, BuildCanBeAwaited)
{
    const auto built = QCoro::waitFor(
        SessionTranscriptionAudioBuilder::build(session({{1, 48000, 2, 0.2, 440}}, QStringLiteral("AWAITED")),
            SessionTranscriptionAudioDestination::temporary));
    ASSERT_TRUE(built);
    EXPECT_NEAR(built->duration, 0.2, 1e-3);
    built->cleanup();
}

} // namespace
