#include "Services/Audio/Capture/SessionArchiveExporter.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Services/Audio/Capture/SessionSegmentPreflight.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class SessionArchiveExporterTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString tone(const QString &name, double rate = 48000, qint64 frames = 4800)
    {
        EXPECT_TRUE(writeTone(path(name), rate, 1, frames, 440, 0.5f));
        return path(name);
    }
    QString destination() const { return path(QStringLiteral("S1/archive.wav")); }

    QTemporaryDir m_dir;
};

TEST_F(SessionArchiveExporterTest, EmptyListFailsBeforeTouchingAnything)
{
    const auto archive = SessionArchiveExporter::exportArchiveNow({}, destination());
    ASSERT_FALSE(archive);
    ASSERT_TRUE(archive.error().get<ExportError>());
    EXPECT_EQ(archive.error().localizedDescription(), QStringLiteral("No segments available to export."));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("S1"))));
}

TEST_F(SessionArchiveExporterTest, CleanSegmentsJoinInTheGivenOrder)
{
    const QStringList segments {tone(QStringLiteral("a.caf")), tone(QStringLiteral("b.caf"), 44100, 4410),
        tone(QStringLiteral("c.caf"), 16000, 1600)};
    const auto archive = SessionArchiveExporter::exportArchiveNow(segments, destination());
    ASSERT_TRUE(archive) << archive.error().localizedDescription().toStdString();
    EXPECT_EQ(archive->url, destination());
    EXPECT_NEAR(archive->duration, 0.3, 1e-3);
    EXPECT_FALSE(archive->issues.hasIssues());
    const ReadAudio audio = readAudioFile(destination());
    EXPECT_EQ(audio.sampleRate, 16000);
    EXPECT_EQ(audio.channels, 1u);
    EXPECT_NEAR(double(audio.frames()), 4800, 2);
}

TEST_F(SessionArchiveExporterTest, UnusableSegmentsAreCountedAndLeftOut)
{
    QStringList segments;
    for (int i = 1; i <= 5; ++i)
        segments.append(path(QStringLiteral("missing-%1.caf").arg(i)));
    writeBytes(path(QStringLiteral("text.caf")), "this is not audio");
    segments.append(path(QStringLiteral("text.caf")));
    ASSERT_TRUE(writeAudioFile(path(QStringLiteral("empty.caf")), 48000, 1, {}));
    segments.append(path(QStringLiteral("empty.caf")));
    segments.append(tone(QStringLiteral("good.caf")));

    const auto archive = SessionArchiveExporter::exportArchiveNow(segments, destination());
    ASSERT_TRUE(archive);
    const SessionArchiveIssues &issues = archive->issues;
    EXPECT_EQ(issues.missingCount, 5);
    EXPECT_EQ(issues.missingSamples, (QStringList {"missing-1.caf", "missing-2.caf", "missing-3.caf"}));
    EXPECT_EQ(issues.failedCount, 1);
    EXPECT_EQ(issues.failedSamples, QStringList {"text.caf"});
    EXPECT_EQ(issues.emptyCount, 1);
    EXPECT_EQ(issues.unexpectedFormatCount, 0);
    EXPECT_TRUE(issues.hasIssues());
    EXPECT_NEAR(archive->duration, 0.1, 1e-3);
}

TEST_F(SessionArchiveExporterTest, NoUsableSegmentNeverReachesTheJoiner)
{
    writeBytes(path(QStringLiteral("text.caf")), "this is not audio");
    const auto archive = SessionArchiveExporter::exportArchiveNow(
        {path(QStringLiteral("gone.caf")), path(QStringLiteral("text.caf"))}, destination());
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().localizedDescription(), QStringLiteral("No usable segments to export."));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("S1"))));
}

TEST_F(SessionArchiveExporterTest, CancellationEndsThePreflight)
{
    CancellationSource source;
    source.cancel();
    const auto archive = SessionArchiveExporter::exportArchiveNow(
        {tone(QStringLiteral("a.caf"))}, destination(), source.token());
    ASSERT_FALSE(archive);
    EXPECT_TRUE(archive.error().isCancellation());
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(SessionArchiveExporterTest, AsyncFormsRunOffTheCallersThread)
{
    const QStringList segments {tone(QStringLiteral("a.caf")), path(QStringLiteral("gone.caf"))};
    const auto validated = QCoro::waitFor(SessionSegmentPreflight::validate(segments));
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->usableSegments, QStringList {segments.at(0)});
    EXPECT_EQ(validated->issues.missingCount, 1);
    const auto archive = QCoro::waitFor(SessionArchiveExporter::exportArchive(segments, destination()));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->issues.missingSamples, QStringList {"gone.caf"});
}

} // namespace
