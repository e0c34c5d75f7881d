#pragma once

#include "Platform/AudioFormat.h"
#include "Platform/AudioInputStream.h"
#include "Platform/ExceptionCatcher.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/CaptureConfig.h"
#include "Services/Audio/SessionSummarySnapshot.h"

#include <optional>

namespace murmelo {

// The counters of one session as the summary reads them.
struct SessionCounts {
    quint64 totalBuffers = 0;
    quint64 silentBuffers = 0;
    qint64 droppedWrites = 0;
    quint64 firstTapTime = 0; // monotonic ns; 0 = none
    quint64 lastTapTime = 0;
};

// The error records and log lines of the input graph, built apart from the graph
// so each one can be checked on its own.
class AudioInputGraphReports {
public:
    // Properties of a start that raised an exception.
    static AnalyticsProperties startFailureProperties(const PlatformExceptionError &exception,
        double tapSampleRate, quint32 tapBufferFrames, const std::optional<AudioFormat> &inputFormat,
        const std::optional<AudioFormat> &inputNodeFormat);
    // Properties of a failed set-up step of the device-bound (auhal) path.
    static AnalyticsProperties halStartFailureProperties(const QString &operation,
        std::optional<int> osStatus, quint32 channelCount, const QString &defaultInputUID, double sampleRate);
    // "auhal_start_failed": one failed set-up step of the device-bound (auhal) path.
    static TrackedError auhalStartFailure(const QString &operation, std::optional<int> osStatus,
        quint32 channelCount, const QString &defaultInputUID, double sampleRate);
    // The text a failed set-up step throws: "<step> failed: <status>".
    static QString halStepFailureText(const AudioInputStreamError &error);

    // "audio_engine_start_failed" after the retry found no valid format (report 1).
    static TrackedError engineStartFailedNoFormat(
        const AudioInputStreamError &firstError, const AudioFormat &original, double retryInputRate);
    // "audio_engine_start_failed" after the retry failed too (report 2).
    static TrackedError engineStartFailedAfterRetry(const AudioInputStreamError &secondError,
        const AudioFormat &original, const AudioFormat &retry, double retryInputRate);
    // "audio_graph_start_exception" (report 3).
    static TrackedError startException(
        const PlatformExceptionError &exception, const AnalyticsProperties &properties);

    // One line describing a start error: "domain=... | code=... | desc=..." and,
    // when the system gave a status, "osStatus=...".
    static QString describeAudioError(const AudioInputStreamError &error);
    static UnderlyingError underlyingError(const AudioInputStreamError &error);

    // "Audio engine stopped - buffers=…, silent=…%, dropped=…"
    static QString sessionSummaryLine(const SessionCounts &counts);
    // "Tap cadence: …", or nothing when the session saw no buffers.
    static std::optional<QString> tapCadenceLine(
        const SessionCounts &counts, const SessionSummarySnapshot &snapshot);
    static double silentPercent(quint64 silentBuffers, quint64 totalBuffers);
    // Properties of the "ring_buffer_overflow" event.
    static AnalyticsProperties sessionSummaryProperties(qint64 droppedWrites, quint64 totalBuffers,
        const SessionSummarySnapshot &snapshot, const CaptureConfig &config, double silentPercent,
        double durationSeconds);
    // "ring_buffer_overflow", or nothing when no write was dropped.
    static std::optional<TrackedError> ringBufferOverflow(
        const SessionCounts &counts, const SessionSummarySnapshot &snapshot, const CaptureConfig &config);
};

} // namespace murmelo
