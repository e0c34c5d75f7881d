#include "Services/Audio/AudioInputGraphReports.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(AudioInputGraphReportsTest, SummaryAndCadenceLines)
{
    const SessionCounts counts {120, 15, 0, 1'000'000'000, 10'900'000'000};
    EXPECT_EQ(AudioInputGraphReports::sessionSummaryLine(counts),
        QStringLiteral("Audio engine stopped - buffers=120, silent=12.5%, dropped=0"));
    const SessionSummarySnapshot snapshot {std::nullopt, std::nullopt, 4800, 48000};
    const SessionCounts hundred {100, 0, 0, 1'000'000'000, 10'900'000'000};
    EXPECT_EQ(AudioInputGraphReports::tapCadenceLine(hundred, snapshot),
        QStringLiteral(
            "Tap cadence: callbacks=100 duration=9.90s rate=10.10/s expected=10.00/s tapFrames=4800 "
            "sampleRate=48000"));
    EXPECT_EQ(AudioInputGraphReports::sessionSummaryLine(SessionCounts {}),
        QStringLiteral("Audio engine stopped - buffers=0, silent=0.0%, dropped=0"));
    EXPECT_FALSE(AudioInputGraphReports::tapCadenceLine(SessionCounts {}, snapshot));
    EXPECT_FALSE(AudioInputGraphReports::tapCadenceLine(SessionCounts {5, 0, 0, 7, 7}, snapshot));
}

TEST(AudioInputGraphReportsTest, OverflowEventCarriesWhatTheSnapshotKnows)
{
    const CaptureConfig config = CaptureConfig::defaults();
    const SessionCounts counts {40, 10, 3, 2'000'000'000, 6'000'000'000};
    EXPECT_FALSE(AudioInputGraphReports::ringBufferOverflow(SessionCounts {40, 10, 0, 1, 2}, {}, config));

    const SessionSummarySnapshot bare {std::nullopt, std::nullopt, 0, 0};
    const auto withoutFormats = AudioInputGraphReports::ringBufferOverflow(counts, bare, config);
    ASSERT_TRUE(withoutFormats);
    EXPECT_EQ(withoutFormats->message, QStringLiteral("Ring buffer dropped 3 write(s) during session"));
    EXPECT_EQ(withoutFormats->operation, QStringLiteral("session_summary"));
    EXPECT_EQ(withoutFormats->domain, QStringLiteral("audio.capture"));
    const QStringList alwaysThere = {QStringLiteral("dropped_writes"), QStringLiteral("total_buffers"),
        QStringLiteral("silent_percent"), QStringLiteral("session_duration_seconds"),
        QStringLiteral("buffer_capacity_seconds"), QStringLiteral("backpressure_threshold"),
        QStringLiteral("tap_buffer_frames"), QStringLiteral("configured_tap_buffer_duration_ms"),
        QStringLiteral("capture_backend")};
    EXPECT_EQ(withoutFormats->extraProperties.keys().size(), alwaysThere.size());
    for (const QString &key : alwaysThere)
        EXPECT_TRUE(withoutFormats->extraProperties.contains(key)) << key.toStdString();
    EXPECT_DOUBLE_EQ(
        withoutFormats->extraProperties.value(QStringLiteral("session_duration_seconds")).toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(
        withoutFormats->extraProperties.value(QStringLiteral("silent_percent")).toDouble(), 25.0);
    EXPECT_EQ(withoutFormats->extraProperties.value(QStringLiteral("capture_backend")).toString(),
        QStringLiteral("auhal"));

    const SessionSummarySnapshot full {AudioFormat {48000, 1}, AudioFormat {48000, 2}, 4800, 48000};
    const auto withFormats = AudioInputGraphReports::ringBufferOverflow(counts, full, config);
    EXPECT_EQ(withFormats->extraProperties.keys().size(), alwaysThere.size() + 6);
    EXPECT_DOUBLE_EQ(
        withFormats->extraProperties.value(QStringLiteral("tap_buffer_duration_ms")).toDouble(), 100.0);
    EXPECT_EQ(withFormats->extraProperties.value(QStringLiteral("input_node_channel_count")).toInteger(), 2);
}

TEST(AudioInputGraphReportsTest, StartFailurePropertiesAreCutAndOptional)
{
    PlatformExceptionError exception;
    exception.domain = PlatformExceptionError::errorDomain();
    exception.exceptionReason = QString(300, QLatin1Char('r'));
    exception.exceptionName = QString(200, QLatin1Char('n'));
    const AnalyticsProperties properties = AudioInputGraphReports::startFailureProperties(
        exception, 0, 0, std::nullopt, AudioFormat {44100, 2});
    EXPECT_EQ(properties.value(QStringLiteral("exception_reason")).toString().size(), 256);
    EXPECT_EQ(properties.value(QStringLiteral("exception_name")).toString().size(), 120);
    EXPECT_EQ(properties.value(QStringLiteral("tap_sample_rate")).toDouble(), 0.0);
    EXPECT_FALSE(properties.contains(QStringLiteral("input_sample_rate")));
    EXPECT_EQ(properties.value(QStringLiteral("input_node_channels")).toInteger(), 2);

    PlatformExceptionError blankReason;
    blankReason.domain = QStringLiteral("x");
    blankReason.code = 1;
    blankReason.exceptionReason = QStringLiteral("   ");
    const AnalyticsProperties blank
        = AudioInputGraphReports::startFailureProperties(blankReason, 0, 0, {}, {});
    EXPECT_EQ(blank.value(QStringLiteral("exception_reason")).toString(), QStringLiteral("unknown"));
    EXPECT_FALSE(blank.contains(QStringLiteral("exception_name")));
}

TEST(AudioInputGraphReportsTest, DeviceBoundStepReport)
{
    const TrackedError error = AudioInputGraphReports::auhalStartFailure(
        QString(100, QLatin1Char('s')), std::nullopt, 2, QString(), 48000);
    EXPECT_EQ(error.code, QStringLiteral("auhal_start_failed"));
    EXPECT_EQ(error.message, QStringLiteral("AUHAL input capture failed to start"));
    EXPECT_EQ(error.operation, QStringLiteral("start_engine"));
    EXPECT_EQ(error.extraProperties.value(QStringLiteral("hal_operation")).toString().size(), 80);
    EXPECT_FALSE(error.extraProperties.value(QStringLiteral("default_input_uid_present")).toBool());
    EXPECT_FALSE(error.extraProperties.contains(QStringLiteral("os_status")));
    EXPECT_EQ(AudioInputGraphReports::halStepFailureText(AudioInputStreamError::failed(
                  QStringLiteral("connect_record_stream"), 7, QStringLiteral("Connection terminated"))),
        QStringLiteral("connect_record_stream failed: 7"));
}

} // namespace
} // namespace murmelo
