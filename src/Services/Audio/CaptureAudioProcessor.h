#pragma once

#include "Platform/AudioFormat.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/CaptureError.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murmelo {

class CaptureSegmentWriting;
class Clock;

// The step every drained chunk of a capture session passes: writes it into the open
// segment and, at fixed cadences, reports the input level and the segment's length,
// asks for a rotation when the segment is long enough, and reports the first
// written audio and the first failed write. Calls to process() must not overlap.
class CaptureAudioProcessor : public std::enable_shared_from_this<CaptureAudioProcessor> {
public:
    struct Callbacks {
        std::function<QCoro::Task<void>(double level)> onMeter; // 0...1
        std::function<QCoro::Task<void>(double seconds)> onDuration; // the open segment's length
        std::function<QCoro::Task<void>()> onRotateNeeded;
        std::function<QCoro::Task<void>()> onAudioReceived; // optional; once
        std::function<QCoro::Task<void>(CaptureError error)> onWriteError; // optional; once
    };

    static std::shared_ptr<CaptureAudioProcessor> create(std::shared_ptr<CaptureSegmentWriting> writer,
        double meterCadenceSeconds, double durationCadenceSeconds, Callbacks callbacks,
        Clock *clock = nullptr,
        std::function<void(const TrackedError &, const char *function)> reportError = {});

    // True when the samples went into an open segment.
    QCoro::Task<bool> process(
        std::shared_ptr<const std::vector<float>> samples, qint64 sampleCount, AudioFormat format);
    // Asks for a rotation, at most once until the request has been handled.
    void requestRotation();

    // The input level of `count` samples, 0...1: RMS in dB plus 12, mapped from
    // -80...0 dB. Nothing when it cannot be computed.
    static std::optional<double> normalizedLevel(const float *samples, qint64 count);

private:
    CaptureAudioProcessor(std::shared_ptr<CaptureSegmentWriting> writer, double meterCadenceSeconds,
        double durationCadenceSeconds, Callbacks callbacks, Clock &clock,
        std::function<void(const TrackedError &, const char *)> reportError);

    QCoro::Task<void> handleWriteFailure(CaptureError error);
    static QCoro::Task<void> deliverLevel(std::shared_ptr<CaptureAudioProcessor> self, double level);
    static QCoro::Task<void> deliverDuration(std::shared_ptr<CaptureAudioProcessor> self, double seconds);
    static QCoro::Task<void> deliverRotation(std::weak_ptr<CaptureAudioProcessor> weakSelf);

    std::shared_ptr<CaptureSegmentWriting> m_writer;
    const double m_meterCadenceSeconds;
    const double m_durationCadenceSeconds;
    Callbacks m_callbacks;
    Clock &m_clock;
    std::function<void(const TrackedError &, const char *)> m_reportError;
    // Not set until the first report, so the first chunk always reports.
    std::optional<double> m_lastMeterUpdateUptime;
    std::optional<double> m_lastDurationUpdateUptime;
    std::atomic<bool> m_rotationRequested {false};
    std::atomic<bool> m_meterUpdatePending {false};
    std::atomic<bool> m_durationUpdatePending {false};
    std::atomic<bool> m_didReportWriteError {false};
    std::atomic<bool> m_didReportAudioReceived {false};
};

} // namespace murmelo
