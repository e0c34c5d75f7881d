#include "Services/Audio/Capture/SegmentWriter.h"

#include "Services/Audio/AudioInputDevice.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Services/Audio/Capture/CaptureTestReports.h"
#include "Services/Audio/Capture/CaptureTestRestrictions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

const PCMFormat mono48k {48000, 1, AudioCommonFormat::float32, false};
const DeviceInfo mic {QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), false};
using ZeroFrames = SegmentWriter::ZeroFrameReport;

class SegmentWriterTest : public ::testing::Test {
protected:
    QString session() const { return m_dir.path() + QStringLiteral("/S1"); }
    QString segmentFile(const QString &name) const { return session() + QStringLiteral("/segments/") + name; }

    void writeConstant(float value, qint64 samples)
    {
        const std::vector<float> data(std::size_t(samples), value);
        ASSERT_TRUE(m_writer.write(data));
    }

    QTemporaryDir m_dir;
    SegmentWriter m_writer {session(), 1, CaptureConfig::defaults()};
};

TEST_F(SegmentWriterTest, BeginCreatesTheTemporaryFileAndAWritingEntry)
{
    const auto begun = m_writer.beginSegment(mono48k, mic);
    ASSERT_TRUE(begun);
    EXPECT_TRUE(QFileInfo::exists(segmentFile(QStringLiteral("seg-0001.caf.tmp"))));
    EXPECT_EQ(begun->index, 1);
    EXPECT_EQ(begun->file, QStringLiteral("segments/seg-0001.caf"));
    EXPECT_EQ(begun->tempFile, QStringLiteral("segments/seg-0001.caf.tmp"));
    EXPECT_EQ(begun->status, SegmentStatus::writing);
    EXPECT_EQ(begun->frames, 0);
    EXPECT_EQ(begun->durationS, 0);
    EXPECT_FALSE(begun->silentFrames);
    EXPECT_FALSE(begun->silentPercent);
    EXPECT_FALSE(begun->endedAt);
    EXPECT_EQ(begun->device, mic);
    EXPECT_EQ(begun->sourceFormat, (AudioFormatSpec {48000, 1, QStringLiteral("f32")}));
    EXPECT_EQ(m_writer.segmentIndex(), 1);
    EXPECT_TRUE(m_writer.hasOpenSegment());
    EXPECT_EQ(QFileInfo(segmentFile(QStringLiteral("seg-0001.caf.tmp"))).permissions() & 0x0077, 0);
}

TEST_F(SegmentWriterTest, TakesTheCapturedFormatAsItIs)
{
    const auto begun = m_writer.beginSegment(AudioFormat {44100, 2},
        DeviceInfo::fromDevice(AudioInputDevice {QStringLiteral("bt"), QStringLiteral("Headset"), false, 0}));
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->sourceFormat, (AudioFormatSpec {44100, 2, QStringLiteral("f32")}));
    EXPECT_EQ(begun->device, (DeviceInfo {QStringLiteral("bt"), QStringLiteral("Headset"), false}));
    ASSERT_TRUE(m_writer.write(std::vector<float> {0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(m_writer.framesWritten(), 2);
}

TEST(SegmentWriterNamesTest, IndexIsZeroPaddedToFourDigits)
{
    EXPECT_EQ(SegmentWriter::finalFileName(7), QStringLiteral("seg-0007.caf"));
    EXPECT_EQ(SegmentWriter::finalFileName(123), QStringLiteral("seg-0123.caf"));
    EXPECT_EQ(SegmentWriter::finalFileName(10000), QStringLiteral("seg-10000.caf"));
    EXPECT_EQ(SegmentWriter::tempFileName(1), QStringLiteral("seg-0001.caf.tmp"));
}

TEST_F(SegmentWriterTest, DurationAndRotationFollowFramesWritten)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.1f, 4800);
    EXPECT_DOUBLE_EQ(m_writer.currentSegmentDuration(), 0.1);
    for (int i = 1; i < 96; ++i)
        writeConstant(0.1f, 4800);
    EXPECT_DOUBLE_EQ(m_writer.currentSegmentDuration(), 9.6);
    EXPECT_FALSE(m_writer.shouldRotate());
    for (int i = 96; i < 100; ++i)
        writeConstant(0.1f, 4800);
    EXPECT_DOUBLE_EQ(m_writer.currentSegmentDuration(), 10.0);
    EXPECT_TRUE(m_writer.shouldRotate());
}

TEST_F(SegmentWriterTest, OddCountsWriteNothingOrWholeFramesOnly)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    const std::vector<float> samples(10, 0.5f);
    for (qint64 count : {qint64(0), qint64(-3), qint64(11)}) {
        const auto written = m_writer.writeIfActive(samples, count);
        ASSERT_TRUE(written);
        EXPECT_TRUE(*written);
    }
    EXPECT_EQ(m_writer.framesWritten(), 0);

    SegmentWriter stereo(session() + QStringLiteral("2"), 1, CaptureConfig::defaults());
    ASSERT_TRUE(stereo.beginSegment({48000, 2, AudioCommonFormat::float32, true}, mic));
    ASSERT_TRUE(stereo.write(samples, 5));
    EXPECT_EQ(stereo.framesWritten(), 2);
}

TEST_F(SegmentWriterTest, BothChannelLayoutsLandInterleavedInTheFile)
{
    const std::vector<float> interleaved {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
    const std::vector<float> planar {0.1f, 0.2f, 0.3f, -0.1f, -0.2f, -0.3f};
    for (bool isInterleaved : {true, false}) {
        SegmentWriter writer(session() + (isInterleaved ? QStringLiteral("i") : QStringLiteral("p")), 1,
            CaptureConfig::defaults());
        ASSERT_TRUE(writer.beginSegment({44100, 2, AudioCommonFormat::float32, isInterleaved}, mic));
        ASSERT_TRUE(writer.write(isInterleaved ? interleaved : planar));
        const auto closed = writer.finalizeCurrentSegment(ZeroFrames::report);
        ASSERT_TRUE(closed);
        const ReadAudio audio = readAudioFile(writer.segmentsDirectory() + QStringLiteral("/seg-0001.caf"));
        EXPECT_EQ(audio.channels, 2u);
        EXPECT_EQ(audio.sampleRate, 44100);
        EXPECT_EQ(audio.samples, interleaved);
    }
}

TEST_F(SegmentWriterTest, SilenceIsJudgedByTheMeanSquareOfTheFirst1024Samples)
{
    EXPECT_TRUE(SegmentWriter::isSilent(std::vector<float>(100, 0.0f), 100));
    EXPECT_TRUE(SegmentWriter::isSilent(std::vector<float>(100, 0.000005f), 100));
    EXPECT_FALSE(SegmentWriter::isSilent(std::vector<float>(100, 0.00002f), 100));
    std::vector<float> quietThenLoud(4096, 0.0f);
    std::fill(quietThenLoud.begin() + 1024, quietThenLoud.end(), 0.9f);
    EXPECT_TRUE(SegmentWriter::isSilent(quietThenLoud, 4096));
    EXPECT_TRUE(SegmentWriter::isSilent({}, 0));
}

TEST_F(SegmentWriterTest, FinalizeMovesTheFileAndClosesTheEntry)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.0f, 12000);
    writeConstant(0.25f, 36000);
    const auto closed = m_writer.finalizeCurrentSegment(ZeroFrames::report);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, SegmentStatus::closed);
    EXPECT_EQ(closed->frames, 48000);
    EXPECT_DOUBLE_EQ(closed->durationS, 1.0);
    EXPECT_EQ(closed->silentFrames, 12000);
    EXPECT_DOUBLE_EQ(*closed->silentPercent, 25.0);
    EXPECT_TRUE(closed->endedAt);
    EXPECT_FALSE(closed->tempFile);
    EXPECT_FALSE(QFileInfo::exists(segmentFile(QStringLiteral("seg-0001.caf.tmp"))));
    EXPECT_EQ(readAudioFile(segmentFile(QStringLiteral("seg-0001.caf"))).frames(), 48000);
    EXPECT_EQ(m_writer.segmentIndex(), 2);
    EXPECT_FALSE(m_writer.hasOpenSegment());
}

TEST_F(SegmentWriterTest, FinalizeReplacesAFileAtTheFinalName)
{
    QDir().mkpath(session() + QStringLiteral("/segments"));
    writeBytes(segmentFile(QStringLiteral("seg-0001.caf")), "old");
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.5f, 480);
    ASSERT_TRUE(m_writer.finalizeCurrentSegment(ZeroFrames::report));
    EXPECT_EQ(readAudioFile(segmentFile(QStringLiteral("seg-0001.caf"))).frames(), 480);
}

TEST_F(SegmentWriterTest, HeaderDescribesEveryWriteBeforeTheFileIsClosed)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.5f, 4800);
    writeConstant(0.5f, 2400);
    EXPECT_EQ(readAudioFile(segmentFile(QStringLiteral("seg-0001.caf.tmp"))).frames(), 7200);
    m_writer.flush();
    EXPECT_EQ(readAudioFile(segmentFile(QStringLiteral("seg-0001.caf.tmp"))).frames(), 7200);
}

TEST_F(SegmentWriterTest, ZeroFrameSegmentIsRefusedAndStrandedWithoutMoving)
{
    for (ZeroFrames report : {ZeroFrames::report, ZeroFrames::logOnly}) {
        ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
        EXPECT_EQ(m_writer.segmentIndex(), 1);
        const auto closed = m_writer.finalizeCurrentSegment(report);
        ASSERT_FALSE(closed);
        EXPECT_TRUE(closed.error().isZeroFrameSegment());
        EXPECT_TRUE(QFileInfo::exists(segmentFile(QStringLiteral("seg-0001.caf.tmp"))));
        EXPECT_FALSE(m_writer.hasOpenSegment());
        EXPECT_EQ(m_writer.segmentIndex(), 1);
    }
}

TEST_F(SegmentWriterTest, ZeroFrameSegmentIsReportedOnlyWhenAsked)
{
    CapturedReports reports;
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    (void)m_writer.finalizeCurrentSegment(ZeroFrames::logOnly);
    EXPECT_TRUE(reports.reports().empty());
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    (void)m_writer.finalizeCurrentSegment(ZeroFrames::report);
    ASSERT_EQ(reports.codes(), QStringList {"segment_zero_frames"});
    const TrackedError &error = reports.reports().front();
    EXPECT_EQ(error.domain, QStringLiteral("audio.capture"));
    EXPECT_EQ(error.surface, QStringLiteral("segment_writer"));
    EXPECT_EQ(error.operation, QStringLiteral("finalize_segment"));
    EXPECT_FALSE(error.retryable);
    EXPECT_EQ(
        error.extraProperties.value(QStringLiteral("file")).toString(), QStringLiteral("seg-0001.caf.tmp"));
}

TEST_F(SegmentWriterTest, WritesWithoutAnOpenSegmentFail)
{
    CapturedReports reports;
    const std::vector<float> samples(480, 0.5f);
    const auto written = m_writer.write(samples);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), CaptureError::segmentWriteFailed(QStringLiteral("No active segment")));
    const auto active = m_writer.writeIfActive(samples, 480);
    ASSERT_TRUE(active);
    EXPECT_FALSE(*active);
    EXPECT_EQ(
        m_writer.noSegmentProperties().value(QStringLiteral("temp_file")).toString(), QStringLiteral("none"));
    const auto finalized = m_writer.finalizeCurrentSegment(ZeroFrames::report);
    ASSERT_FALSE(finalized);
    EXPECT_EQ(
        finalized.error(), CaptureError::segmentWriteFailed(QStringLiteral("No active segment to finalize")));
}

TEST_F(SegmentWriterTest, BeginWhileOpenClosesTheOpenSegmentFirst)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.5f, 480);
    const auto second = m_writer.beginSegment(mono48k, mic);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->index, 2);
    EXPECT_TRUE(QFileInfo::exists(segmentFile(QStringLiteral("seg-0001.caf"))));
    // An empty open segment is dropped and its index reused.
    const auto third = m_writer.beginSegment(mono48k, mic);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->index, 2);
}

TEST_F(SegmentWriterTest, RotateClosesAndBegins)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.5f, 480);
    const auto rotation = m_writer.rotate(mono48k, mic, ZeroFrames::report);
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->closed.index, 1);
    EXPECT_EQ(rotation->closed.status, SegmentStatus::closed);
    EXPECT_EQ(rotation->begun.index, 2);
    EXPECT_TRUE(m_writer.hasOpenSegment());

    const auto empty = m_writer.rotate(mono48k, mic, ZeroFrames::logOnly);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().isZeroFrameSegment());
    EXPECT_FALSE(m_writer.hasOpenSegment());
}

TEST_F(SegmentWriterTest, TemporaryFileWithAudioIsNeverReused)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.5f, 4800);
    // A folder at the final name makes the move fail; the audio stays in the
    // temporary file.
    QDir().mkpath(segmentFile(QStringLiteral("seg-0001.caf")) + QStringLiteral("/blocker"));
    const auto closed = m_writer.finalizeCurrentSegment(ZeroFrames::report);
    ASSERT_FALSE(closed);
    EXPECT_TRUE(closed.error().message.startsWith(QStringLiteral("Move failed: ")));
    EXPECT_EQ(m_writer.noSegmentProperties().value(QStringLiteral("temp_file")).toString(),
        QStringLiteral("seg-0001.caf.tmp"));

    const auto next = m_writer.beginSegment(mono48k, mic);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->index, 2);
    EXPECT_EQ(readAudioFile(segmentFile(QStringLiteral("seg-0001.caf.tmp"))).frames(), 4800);
}

TEST_F(SegmentWriterTest, FullDiskGivesAClearErrorAndKeepsWhatWasWritten)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    writeConstant(0.5f, 48000);
    const qint64 size = QFileInfo(segmentFile(QStringLiteral("seg-0001.caf.tmp"))).size();
    {
        ScopedFileSizeLimit limit(size + 1000);
        const std::vector<float> more(48000, 0.25f);
        const auto written = m_writer.write(more);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, CaptureError::Kind::segmentWriteFailed);
        EXPECT_TRUE(written.error().errorDescription().startsWith(
            QStringLiteral("Segment write failed: Write failed: ")));
        EXPECT_TRUE(written.error().message.contains(QStringLiteral("too large"), Qt::CaseInsensitive))
            << written.error().message.toStdString();
    }
    EXPECT_EQ(m_writer.framesWritten(), 48000);
    EXPECT_TRUE(m_writer.hasOpenSegment());
    const auto closed = m_writer.finalizeCurrentSegment(ZeroFrames::report);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->frames, 48000);
    const ReadAudio audio = readAudioFile(segmentFile(QStringLiteral("seg-0001.caf")));
    ASSERT_GE(audio.frames(), 48000);
    EXPECT_EQ(audio.samples.at(47999), 0.5f);
}

TEST_F(SegmentWriterTest, ReadOnlySegmentsFolderGivesAClearCreateError)
{
    QDir().mkpath(session() + QStringLiteral("/segments"));
    SegmentWriter writer(session(), 3, CaptureConfig::defaults());
    QFile::setPermissions(
        session() + QStringLiteral("/segments"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        ScopedPermissionChecks checks;
        if (!checks.enforced())
            GTEST_SKIP() << "cannot make permissions bind in this environment";
        const auto begun = writer.beginSegment(mono48k, mic);
        ASSERT_FALSE(begun);
        EXPECT_EQ(begun.error().message, QStringLiteral("Failed to create file: Permission denied"));
    }
    QFile::setPermissions(session() + QStringLiteral("/segments"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto properties
        = writer.fileCreateFailureProperties(writer.segmentsDirectory() + QStringLiteral("/seg-0003.caf.tmp"),
            mono48k, mic, UnderlyingError {QStringLiteral("posix"), EACCES, {}});
    EXPECT_EQ(properties.value(QStringLiteral("file")).toString(), QStringLiteral("seg-0003.caf.tmp"));
    EXPECT_TRUE(properties.value(QStringLiteral("segments_dir_exists")).toBool());
    EXPECT_TRUE(properties.value(QStringLiteral("session_dir_exists")).toBool());
    EXPECT_TRUE(properties.value(QStringLiteral("destination_parent_exists")).toBool());
    EXPECT_EQ(properties.value(QStringLiteral("sample_rate_hz")).toInteger(), 48000);
    EXPECT_EQ(properties.value(QStringLiteral("channel_count")).toInteger(), 1);
    EXPECT_FALSE(properties.value(QStringLiteral("format_interleaved")).toBool());
    EXPECT_EQ(properties.value(QStringLiteral("common_format")).toInteger(), 1);
    EXPECT_EQ(properties.value(QStringLiteral("ns_error_domain")).toString(), QStringLiteral("posix"));
    EXPECT_EQ(properties.value(QStringLiteral("ns_error_code")).toInteger(), EACCES);
    EXPECT_TRUE(properties.contains(QStringLiteral("disk_free_bytes")));
}

TEST_F(SegmentWriterTest, ZeroFramePropertiesCarryTheLastDrain)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    EXPECT_EQ(m_writer.zeroFrameProperties().size(), 4);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'714'566'896, Qt::UTC);
    m_writer.recordDrainMetrics(QStringLiteral("device_change"), 2, 0.5, 0.2, at);
    const auto properties = m_writer.zeroFrameProperties();
    EXPECT_EQ(properties.size(), 9);
    EXPECT_EQ(properties.value(QStringLiteral("drain_reason")).toString(), QStringLiteral("device_change"));
    EXPECT_EQ(properties.value(QStringLiteral("drain_timeout_s")).toDouble(), 2.0);
    EXPECT_EQ(properties.value(QStringLiteral("drain_buffered_s")).toDouble(), 0.5);
    EXPECT_EQ(properties.value(QStringLiteral("drain_tap_slack_s")).toDouble(), 0.2);
    EXPECT_EQ(properties.value(QStringLiteral("drain_recorded_at")).toString(),
        QStringLiteral("2024-05-01T12:34:56Z"));
    EXPECT_EQ(properties.value(QStringLiteral("file")).toString(), QStringLiteral("seg-0001.caf.tmp"));
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    EXPECT_FALSE(m_writer.lastDrainMetrics());
}

TEST_F(SegmentWriterTest, ErrorAndFilePropertiesAreSanitised)
{
    const auto blank
        = SegmentWriter::addingErrorProperties({}, UnderlyingError {QStringLiteral("  \n"), 5, {}});
    EXPECT_EQ(blank.value(QStringLiteral("ns_error_domain")).toString(), QStringLiteral("unknown"));
    const auto longDomain
        = SegmentWriter::addingErrorProperties({}, UnderlyingError {QString(100, QLatin1Char('d')), 5, {}});
    EXPECT_EQ(longDomain.value(QStringLiteral("ns_error_domain")).toString().size(), 80);

    const auto rounded = m_writer.fileCreateFailureProperties(
        QStringLiteral("/x/seg.tmp"), {44100.5, 1, AudioCommonFormat::float32, true}, mic, {});
    EXPECT_EQ(rounded.value(QStringLiteral("sample_rate_hz")).toInteger(), 44101);
    const auto down = m_writer.fileCreateFailureProperties(
        QStringLiteral("/x/seg.tmp"), {15999.4, 1, AudioCommonFormat::int16, true}, mic, {});
    EXPECT_EQ(down.value(QStringLiteral("sample_rate_hz")).toInteger(), 15999);
    EXPECT_EQ(down.value(QStringLiteral("common_format")).toInteger(), 3);

    const auto missing = m_writer.segmentFileProperties(
        segmentFile(QStringLiteral("gone.tmp")), segmentFile(QStringLiteral("gone.caf")));
    EXPECT_FALSE(missing.value(QStringLiteral("temp_exists")).toBool());
    EXPECT_FALSE(missing.contains(QStringLiteral("temp_file_size_bytes")));
}

TEST_F(SegmentWriterTest, PCMBufferWritesCountFramesAndSilence)
{
    ASSERT_TRUE(m_writer.beginSegment(mono48k, mic));
    auto buffer = AudioPCMBuffer::create(mono48k, 2048);
    ASSERT_TRUE(buffer);
    buffer->setFrameLength(2048);
    ASSERT_TRUE(m_writer.write(*buffer));
    EXPECT_EQ(m_writer.framesWritten(), 2048);
    EXPECT_EQ(m_writer.silentFramesWritten(), 2048);
    auto stereo = AudioPCMBuffer::create({48000, 2, AudioCommonFormat::float32, false}, 16);
    stereo->setFrameLength(16);
    EXPECT_FALSE(m_writer.write(*stereo));
    EXPECT_EQ(m_writer.framesWritten(), 2048);
}

} // namespace
