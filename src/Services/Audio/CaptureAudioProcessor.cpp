#include "Services/Audio/CaptureAudioProcessor.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/CaptureSegmentWriting.h"
#include "Support/Async/Clock.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

bool claim(std::atomic<bool> &flag)
{
    bool expected = false;
    return flag.compare_exchange_strong(expected, true);
}

} // namespace

std::shared_ptr<CaptureAudioProcessor> CaptureAudioProcessor::create(
    std::shared_ptr<CaptureSegmentWriting> writer, double meterCadenceSeconds, double durationCadenceSeconds,
    Callbacks callbacks, Clock *clock, std::function<void(const TrackedError &, const char *)> reportError)
{
    if (!reportError) {
        reportError = [](const TrackedError &error, const char *function) {
            ErrorReporter::report(error, std::nullopt, ReportLogging::log, function);
        };
    }
    return std::shared_ptr<CaptureAudioProcessor>(
        new CaptureAudioProcessor(std::move(writer), meterCadenceSeconds, durationCadenceSeconds,
            std::move(callbacks), clock ? *clock : Clock::system(), std::move(reportError)));
}

CaptureAudioProcessor::CaptureAudioProcessor(std::shared_ptr<CaptureSegmentWriting> writer,
    double meterCadenceSeconds, double durationCadenceSeconds, Callbacks callbacks, Clock &clock,
    std::function<void(const TrackedError &, const char *)> reportError)
    : m_writer(std::move(writer))
    , m_meterCadenceSeconds(meterCadenceSeconds)
    , m_durationCadenceSeconds(durationCadenceSeconds)
    , m_callbacks(std::move(callbacks))
    , m_clock(clock)
    , m_reportError(std::move(reportError))
{
}

std::optional<double> CaptureAudioProcessor::normalizedLevel(const float *samples, qint64 count)
{
    if (count < 1)
        return std::nullopt;
    float sumOfSquares = 0;
    for (qint64 i = 0; i < count; ++i)
        sumOfSquares += samples[i] * samples[i];
    const float meanSquare = sumOfSquares / float(count);
    if (!std::isfinite(meanSquare))
        return std::nullopt;
    const float rms = std::sqrt(meanSquare);
    float decibels = 20.0f * std::log10(std::max(rms, 1e-8f)) + 12.0f;
    decibels = std::max(std::min(decibels, 0.0f), -80.0f);
    return double((decibels + 80.0f) / 80.0f);
}

QCoro::Task<bool> CaptureAudioProcessor::process(
    std::shared_ptr<const std::vector<float>> samples, qint64 sampleCount, AudioFormat format)
{
    Q_UNUSED(format); // the owner opened the segment in this format before calling
    if (sampleCount < 1 || !samples)
        co_return false;
    const qint64 count = std::min<qint64>(sampleCount, qint64(samples->size()));
    const tl::expected<bool, CaptureError> written = co_await m_writer->writeIfActive(samples, count);
    if (!written) {
        co_await handleWriteFailure(written.error());
        co_return false;
    }
    if (!*written)
        co_return false; // no open segment: the chunk is discarded

    if (m_callbacks.onAudioReceived && claim(m_didReportAudioReceived))
        co_await m_callbacks.onAudioReceived();

    const double now = std::chrono::duration<double>(m_clock.monotonic()).count();
    if (!m_lastMeterUpdateUptime || now - *m_lastMeterUpdateUptime >= m_meterCadenceSeconds) {
        if (const std::optional<double> level = normalizedLevel(samples->data(), count)) {
            m_lastMeterUpdateUptime = now;
            if (claim(m_meterUpdatePending)) {
                QCoro::Task<void> report = deliverLevel(shared_from_this(), *level);
                Q_UNUSED(report); // runs on by itself
            }
        }
    }

    if (co_await m_writer->shouldRotate())
        requestRotation();

    if (!m_lastDurationUpdateUptime || now - *m_lastDurationUpdateUptime >= m_durationCadenceSeconds) {
        m_lastDurationUpdateUptime = now;
        const double duration = co_await m_writer->currentSegmentDuration();
        if (claim(m_durationUpdatePending)) {
            QCoro::Task<void> report = deliverDuration(shared_from_this(), duration);
            Q_UNUSED(report);
        }
    }
    co_return true;
}

QCoro::Task<void> CaptureAudioProcessor::handleWriteFailure(CaptureError error)
{
    m_reportError(TrackedError::audio({
                      .code = QStringLiteral("capture_write_buffer_failed"),
                      .message = QStringLiteral("Failed to write audio buffer"),
                      .operation = QStringLiteral("write_audio"),
                      .surface = QStringLiteral("capture_audio_processor"),
                      .severity = TrackedError::Severity::error,
                      .retryable = true,
                      .underlyingError = UnderlyingError {QStringLiteral("CaptureError"), qint64(error.kind),
                          error.errorDescription()},
                  }),
        "process(samples:sampleCount:format:)");
    if (m_callbacks.onWriteError && claim(m_didReportWriteError))
        co_await m_callbacks.onWriteError(error);
}

void CaptureAudioProcessor::requestRotation()
{
    if (!claim(m_rotationRequested))
        return;
    QCoro::Task<void> rotation = deliverRotation(weak_from_this());
    Q_UNUSED(rotation);
}

QCoro::Task<void> CaptureAudioProcessor::deliverLevel(
    std::shared_ptr<CaptureAudioProcessor> self, double level)
{
    if (self->m_callbacks.onMeter)
        co_await self->m_callbacks.onMeter(level);
    self->m_meterUpdatePending = false;
}

QCoro::Task<void> CaptureAudioProcessor::deliverDuration(
    std::shared_ptr<CaptureAudioProcessor> self, double seconds)
{
    if (self->m_callbacks.onDuration)
        co_await self->m_callbacks.onDuration(seconds);
    self->m_durationUpdatePending = false;
}

QCoro::Task<void> CaptureAudioProcessor::deliverRotation(std::weak_ptr<CaptureAudioProcessor> weakSelf)
{
    auto self = weakSelf.lock();
    if (!self)
        co_return;
    if (self->m_callbacks.onRotateNeeded)
        co_await self->m_callbacks.onRotateNeeded();
    self->m_rotationRequested = false;
}

} // namespace murmelo
