#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Audio/Capture/PCMFormat.h"
#include "Services/Audio/Capture/AudioPCMBuffer.h"
#include "Services/Audio/Capture/CaptureConfig.h"
#include "Services/Audio/Capture/CaptureError.h"
#include "Services/Audio/Capture/DeviceInfo.h"
#include "Services/Audio/Capture/SegmentInfo.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <span>
#include <tl/expected.hpp>

namespace murmelo {

// Writes the audio of one capture session as numbered segment files in
// "<session>/segments/": "seg-0001.caf.tmp" while open, renamed to "seg-0001.caf"
// when closed with at least one frame. The file header is kept up to date after
// every write, so a process killed at any moment leaves a temporary file whose
// written frames a recovery reads back.
//
// One instance per session; one thread uses it at a time and no call waits for
// anything but the disk. The writer never touches "manifest.json": it returns the
// SegmentInfo of every segment it begins or closes.
class SegmentWriter {
public:
    struct DrainMetrics {
        QString reason;
        double timeoutSeconds = 0;
        double bufferedSeconds = 0;
        double tapSlackSeconds = 0;
        QDateTime recordedAt;
    };

    struct Rotation {
        SegmentInfo closed;
        SegmentInfo begun;
    };

    // Whether closing a segment that received no audio is reported or only logged.
    enum class ZeroFrameReport { report, logOnly };

    SegmentWriter(const QString &sessionDirectory, qint64 startIndex, const CaptureConfig &config);

    SegmentWriter(const SegmentWriter &) = delete;
    SegmentWriter &operator=(const SegmentWriter &) = delete;

    tl::expected<SegmentInfo, CaptureError> beginSegment(const PCMFormat &format, const DeviceInfo &device);
    // `sampleCount` samples from the start of `samples`, laid out as the segment's
    // format says (interleaved frames, or one channel after the other).
    tl::expected<void, CaptureError> write(std::span<const float> samples, qint64 sampleCount);
    tl::expected<void, CaptureError> write(std::span<const float> samples);
    tl::expected<void, CaptureError> write(const AudioPCMBuffer &buffer);
    // False (and nothing reported) when no segment is open.
    tl::expected<bool, CaptureError> writeIfActive(std::span<const float> samples, qint64 sampleCount);
    tl::expected<SegmentInfo, CaptureError> finalizeCurrentSegment(ZeroFrameReport zeroFrameReport);
    tl::expected<Rotation, CaptureError> rotate(
        const PCMFormat &format, const DeviceInfo &device, ZeroFrameReport zeroFrameReport);
    // Makes the file on disk describe every frame written so far and syncs it.
    void flush();
    void recordDrainMetrics(const QString &reason, double timeoutSeconds, double bufferedSeconds,
        double tapSlackSeconds, const QDateTime &recordedAt);

    bool hasOpenSegment() const { return m_currentWriter.has_value(); }
    double currentSegmentDuration() const;
    bool shouldRotate() const { return currentSegmentDuration() >= m_config.segmentDurationTarget; }
    qint64 segmentIndex() const { return m_currentSegmentIndex; }
    const QString &sessionDirectory() const { return m_sessionDirectory; }
    const QString &segmentsDirectory() const { return m_segmentsDirectory; }
    qint64 framesWritten() const { return m_framesWritten; }
    qint64 silentFramesWritten() const { return m_silentFramesWritten; }
    QDateTime lastFlushTime() const { return m_lastFlushTime; }
    const std::optional<DrainMetrics> &lastDrainMetrics() const { return m_lastDrainMetrics; }

    // Diagnostic properties of the failure reports; files appear by name only.
    AnalyticsProperties fileCreateFailureProperties(const QString &tempURL, const PCMFormat &format,
        const DeviceInfo &device, const UnderlyingError &error) const;
    AnalyticsProperties segmentFileProperties(const QString &tempURL, const QString &finalURL) const;
    AnalyticsProperties zeroFrameProperties() const;
    AnalyticsProperties noSegmentProperties() const;
    static AnalyticsProperties addingErrorProperties(
        AnalyticsProperties properties, const UnderlyingError &error);
    static std::optional<qint64> fileSize(const QString &path);

    static QString finalFileName(qint64 index);
    static QString tempFileName(qint64 index);
    // Mean square of the first 1024 samples at most is 1e-10 or less.
    static bool isSilent(std::span<const float> samples, qint64 sampleCount);

private:
    tl::expected<void, CaptureError> writeFrames(const float *interleaved, qint64 frames, const char *code,
        const char *message, const char *operation, const char *function);
    CaptureError noActiveSegment(const char *operation, const char *function) const;
    // The first index from `index` on whose temporary file holds no audio, so a
    // file that may be the only copy of a segment is never truncated.
    qint64 firstReusableIndex(qint64 index) const;

    QString m_sessionDirectory;
    QString m_segmentsDirectory;
    CaptureConfig m_config;
    qint64 m_currentSegmentIndex = 1;
    std::optional<AudioFile> m_currentWriter;
    std::optional<QString> m_currentTempURL;
    std::optional<PCMFormat> m_currentFormat;
    std::optional<SegmentInfo> m_currentSegmentInfo;
    qint64 m_framesWritten = 0;
    qint64 m_silentFramesWritten = 0;
    QDateTime m_lastFlushTime;
    std::optional<DrainMetrics> m_lastDrainMetrics;
};

} // namespace murmelo
