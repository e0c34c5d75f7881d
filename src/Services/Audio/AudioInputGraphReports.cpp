#include "Services/Audio/AudioInputGraphReports.h"

#include <QStringList>

#include <cmath>

namespace murmelo {

namespace {

const QString surface = QStringLiteral("audio_input_graph");
const QString startOperation = QStringLiteral("start_engine");
const QString unknownText = QStringLiteral("unknown");

QString statusText(const AudioInputStreamError &error)
{
    return error.status ? QString::number(*error.status) : error.message;
}

AnalyticsProperties retryProperties(const AudioFormat &original)
{
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("retry_attempt"), 1);
    properties.insert(QStringLiteral("original_sample_rate"), original.sampleRate);
    properties.insert(QStringLiteral("original_channels"), qint64(original.channelCount));
    return properties;
}

TrackedError engineStartFailure(
    const QString &message, const AudioInputStreamError &error, const AnalyticsProperties &properties)
{
    return TrackedError::audio({
        .code = QStringLiteral("audio_engine_start_failed"),
        .message = message,
        .operation = startOperation,
        .surface = surface,
        .severity = TrackedError::Severity::error,
        .retryable = false,
        .underlyingError = AudioInputGraphReports::underlyingError(error),
        .extraProperties = properties,
    });
}

} // namespace

AnalyticsProperties AudioInputGraphReports::startFailureProperties(const PlatformExceptionError &exception,
    double tapSampleRate, quint32 tapBufferFrames, const std::optional<AudioFormat> &inputFormat,
    const std::optional<AudioFormat> &inputNodeFormat)
{
    AnalyticsProperties properties;
    properties.insert(
        QStringLiteral("exception_domain"), sanitizedAnalyticsString(exception.domain, unknownText, 120));
    properties.insert(QStringLiteral("exception_code"), exception.code);
    properties.insert(QStringLiteral("tap_sample_rate"), tapSampleRate);
    properties.insert(QStringLiteral("tap_buffer_frames"), qint64(tapBufferFrames));
    if (!exception.exceptionReason.isEmpty())
        properties.insert(QStringLiteral("exception_reason"),
            sanitizedAnalyticsString(exception.exceptionReason, unknownText, 256));
    if (!exception.exceptionName.isEmpty())
        properties.insert(QStringLiteral("exception_name"),
            sanitizedAnalyticsString(exception.exceptionName, unknownText, 120));
    if (inputFormat) {
        properties.insert(QStringLiteral("input_sample_rate"), inputFormat->sampleRate);
        properties.insert(QStringLiteral("input_channels"), qint64(inputFormat->channelCount));
    }
    if (inputNodeFormat) {
        properties.insert(QStringLiteral("input_node_sample_rate"), inputNodeFormat->sampleRate);
        properties.insert(QStringLiteral("input_node_channels"), qint64(inputNodeFormat->channelCount));
    }
    return properties;
}

AnalyticsProperties AudioInputGraphReports::halStartFailureProperties(const QString &operation,
    std::optional<int> osStatus, quint32 channelCount, const QString &defaultInputUID, double sampleRate)
{
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("backend"), QStringLiteral("auhal"));
    properties.insert(QStringLiteral("hal_operation"), sanitizedAnalyticsString(operation, unknownText, 80));
    properties.insert(QStringLiteral("sample_rate_hz"), sampleRate);
    properties.insert(QStringLiteral("channel_count"), qint64(channelCount));
    properties.insert(QStringLiteral("default_input_uid_present"), !defaultInputUID.isEmpty());
    if (osStatus)
        properties.insert(QStringLiteral("os_status"), qint64(*osStatus));
    return properties;
}

TrackedError AudioInputGraphReports::auhalStartFailure(const QString &operation, std::optional<int> osStatus,
    quint32 channelCount, const QString &defaultInputUID, double sampleRate)
{
    return TrackedError::audio({
        .code = QStringLiteral("auhal_start_failed"),
        .message = QStringLiteral("AUHAL input capture failed to start"),
        .operation = startOperation,
        .surface = surface,
        .severity = TrackedError::Severity::error,
        .retryable = false,
        .extraProperties
        = halStartFailureProperties(operation, osStatus, channelCount, defaultInputUID, sampleRate),
    });
}

QString AudioInputGraphReports::halStepFailureText(const AudioInputStreamError &error)
{
    return error.operation + QStringLiteral(" failed: ") + statusText(error);
}

TrackedError AudioInputGraphReports::engineStartFailedNoFormat(
    const AudioInputStreamError &firstError, const AudioFormat &original, double retryInputRate)
{
    AnalyticsProperties properties = retryProperties(original);
    properties.insert(QStringLiteral("retry_sample_rate_input"), retryInputRate);
    return engineStartFailure(
        QStringLiteral("Failed to start engine (no valid format on retry)"), firstError, properties);
}

TrackedError AudioInputGraphReports::engineStartFailedAfterRetry(const AudioInputStreamError &secondError,
    const AudioFormat &original, const AudioFormat &retry, double retryInputRate)
{
    AnalyticsProperties properties = retryProperties(original);
    properties.insert(QStringLiteral("retry_sample_rate"), retry.sampleRate);
    properties.insert(QStringLiteral("retry_channels"), qint64(retry.channelCount));
    properties.insert(QStringLiteral("retry_sample_rate_input"), retryInputRate);
    return engineStartFailure(QStringLiteral("Failed to start engine after retry"), secondError, properties);
}

TrackedError AudioInputGraphReports::startException(
    const PlatformExceptionError &exception, const AnalyticsProperties &properties)
{
    return TrackedError::audio({
        .code = QStringLiteral("audio_graph_start_exception"),
        .message = QStringLiteral("AVAudioEngine graph start raised an Objective-C exception"),
        .operation = startOperation,
        .surface = surface,
        .severity = TrackedError::Severity::error,
        .retryable = false,
        .underlyingError = UnderlyingError {exception.domain, exception.code, exception.localizedDescription},
        .extraProperties = properties,
    });
}

QString AudioInputGraphReports::describeAudioError(const AudioInputStreamError &error)
{
    QStringList parts;
    parts << QStringLiteral("domain=")
            + (error.domain.isEmpty() ? QStringLiteral("audio_input") : error.domain);
    parts << QStringLiteral("code=") + QString::number(error.status.value_or(0));
    parts << QStringLiteral("desc=") + error.operation + QStringLiteral(": ") + error.message;
    if (error.status)
        parts << QStringLiteral("osStatus=%1 (%2)").arg(*error.status).arg(error.message);
    return parts.join(QStringLiteral(" | "));
}

UnderlyingError AudioInputGraphReports::underlyingError(const AudioInputStreamError &error)
{
    return UnderlyingError {error.domain.isEmpty() ? QStringLiteral("audio_input") : error.domain,
        error.status.value_or(0), error.operation + QStringLiteral(": ") + error.message};
}

double AudioInputGraphReports::silentPercent(quint64 silentBuffers, quint64 totalBuffers)
{
    return totalBuffers == 0 ? 0.0 : double(silentBuffers) / double(totalBuffers) * 100.0;
}

QString AudioInputGraphReports::sessionSummaryLine(const SessionCounts &counts)
{
    return QStringLiteral("Audio engine stopped - buffers=%1, silent=%2%, dropped=%3")
        .arg(counts.totalBuffers)
        .arg(QString::asprintf("%.1f", silentPercent(counts.silentBuffers, counts.totalBuffers)))
        .arg(counts.droppedWrites);
}

std::optional<QString> AudioInputGraphReports::tapCadenceLine(
    const SessionCounts &counts, const SessionSummarySnapshot &snapshot)
{
    if (counts.totalBuffers == 0 || counts.firstTapTime == 0 || counts.firstTapTime >= counts.lastTapTime)
        return std::nullopt;
    const double duration = double(counts.lastTapTime - counts.firstTapTime) / 1e9;
    const double rate = double(counts.totalBuffers) / duration;
    const double expected = snapshot.tapSampleRate > 0 && snapshot.tapBufferSizeFrames != 0
        ? snapshot.tapSampleRate / double(snapshot.tapBufferSizeFrames)
        : 0.0;
    return QString::asprintf(
        "Tap cadence: callbacks=%llu duration=%.2fs rate=%.2f/s expected=%.2f/s tapFrames=%u "
        "sampleRate=%lld",
        (unsigned long long)counts.totalBuffers, duration, rate, expected, snapshot.tapBufferSizeFrames,
        (long long)std::trunc(snapshot.tapSampleRate));
}

AnalyticsProperties AudioInputGraphReports::sessionSummaryProperties(qint64 droppedWrites,
    quint64 totalBuffers, const SessionSummarySnapshot &snapshot, const CaptureConfig &config,
    double silentPercent, double durationSeconds)
{
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("dropped_writes"), droppedWrites);
    properties.insert(QStringLiteral("total_buffers"), qint64(totalBuffers));
    properties.insert(QStringLiteral("silent_percent"), silentPercent);
    properties.insert(QStringLiteral("session_duration_seconds"), durationSeconds);
    properties.insert(QStringLiteral("buffer_capacity_seconds"), config.bufferCapacitySeconds);
    properties.insert(QStringLiteral("backpressure_threshold"), config.backpressureThreshold);
    properties.insert(QStringLiteral("tap_buffer_frames"), qint64(snapshot.tapBufferSizeFrames));
    properties.insert(QStringLiteral("configured_tap_buffer_duration_ms"), config.tapBufferDurationMs);
    properties.insert(QStringLiteral("capture_backend"), enumToString(config.captureBackend));
    if (snapshot.tapSampleRate > 0 && snapshot.tapBufferSizeFrames != 0) {
        properties.insert(QStringLiteral("tap_sample_rate"), snapshot.tapSampleRate);
        properties.insert(QStringLiteral("tap_buffer_duration_ms"),
            double(snapshot.tapBufferSizeFrames) / snapshot.tapSampleRate * 1000.0);
    }
    if (snapshot.inputFormat) {
        properties.insert(QStringLiteral("input_sample_rate"), snapshot.inputFormat->sampleRate);
        properties.insert(QStringLiteral("input_channel_count"), qint64(snapshot.inputFormat->channelCount));
    }
    if (snapshot.inputNodeFormat) {
        properties.insert(QStringLiteral("input_node_sample_rate"), snapshot.inputNodeFormat->sampleRate);
        properties.insert(
            QStringLiteral("input_node_channel_count"), qint64(snapshot.inputNodeFormat->channelCount));
    }
    return properties;
}

std::optional<TrackedError> AudioInputGraphReports::ringBufferOverflow(
    const SessionCounts &counts, const SessionSummarySnapshot &snapshot, const CaptureConfig &config)
{
    if (counts.droppedWrites <= 0)
        return std::nullopt;
    const double duration = counts.firstTapTime != 0 && counts.firstTapTime < counts.lastTapTime
        ? double(counts.lastTapTime - counts.firstTapTime) / 1e9
        : 0.0;
    const double percent = silentPercent(counts.silentBuffers, counts.totalBuffers);
    return TrackedError::audio({
        .code = QStringLiteral("ring_buffer_overflow"),
        .message = QStringLiteral("Ring buffer dropped %1 write(s) during session").arg(counts.droppedWrites),
        .operation = QStringLiteral("session_summary"),
        .surface = surface,
        .severity = TrackedError::Severity::warning,
        .retryable = false,
        .extraProperties = sessionSummaryProperties(
            counts.droppedWrites, counts.totalBuffers, snapshot, config, percent, duration),
    });
}

} // namespace murmelo
