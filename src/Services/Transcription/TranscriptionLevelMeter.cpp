#include "Services/Transcription/TranscriptionLevelMeter.h"

#include "Support/Async/Clock.h"
#include "Support/Logger.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace murmelo {

using S = TranscriptionManagerState;

TranscriptionLevelMeter::TranscriptionLevelMeter(TranscriptionManagerState &state, Clock &clock, Hooks hooks)
    : m_state(state)
    , m_clock(clock)
    , m_hooks(std::move(hooks))
{
}

double TranscriptionLevelMeter::uptime() const
{
    return std::chrono::duration<double>(m_clock.monotonic()).count();
}

void TranscriptionLevelMeter::scheduleLevelUpdate()
{
    const double now = uptime();
    if (m_state.levelUpdatePending)
        return; // the pending delivery reads the newest level when it fires
    const double sinceLast = now - m_state.lastLevelUpdateUptime;
    if (sinceLast >= S::levelUpdateInterval) {
        m_state.lastLevelUpdateUptime = now;
        handleMeterUpdate(m_state.pendingLevelValue, now);
        return;
    }
    m_state.levelUpdatePending = true;
    deliverLater(std::max(0.0, S::levelUpdateInterval - sinceLast));
}

QCoro::Task<void> TranscriptionLevelMeter::deliverLater(double delay)
{
    std::weak_ptr<TranscriptionLevelMeter> weak = weak_from_this();
    Clock &clock = m_clock;
    // Whole milliseconds, rounded up, so deliveries never come closer than the interval.
    const auto wait = std::chrono::milliseconds(qint64(std::ceil(delay * 1000.0)));
    if (wait.count() > 0) {
        QCoro::Task<bool> sleeping = clock.sleep(wait);
        co_await std::move(sleeping);
    }
    const std::shared_ptr<TranscriptionLevelMeter> self = weak.lock();
    if (!self)
        co_return;
    self->m_state.levelUpdatePending = false;
    const double now = self->uptime();
    self->m_state.lastLevelUpdateUptime = now;
    self->handleMeterUpdate(self->m_state.pendingLevelValue, now);
}

void TranscriptionLevelMeter::handleMeterUpdate(double level, double uptime)
{
    m_state.sessionReceivedMeterUpdates = true;
    m_state.noAudioWarningReceivedMeterUpdates = true;
    m_state.sessionHadNoFrameWarning = false;
    m_state.sessionMaxMeterLevel = std::max(m_state.sessionMaxMeterLevel, level);
    if (m_hooks.publishLevel)
        m_hooks.publishLevel(level);
    if (m_hooks.isRecording && m_hooks.isRecording() && uptime - m_state.lastLevelLogUptime >= 1.0) {
        m_state.lastLevelLogUptime = uptime;
        sampleInitialSilence(level, uptime);
    }
    if (m_hooks.cancelNoAudioWarning)
        m_hooks.cancelNoAudioWarning();
}

void TranscriptionLevelMeter::sampleInitialSilence(double level, double uptime)
{
    double currentPause = 0;
    if (m_state.pauseStartedAt)
        currentPause = std::max(0.0, m_state.pauseStartedAt->msecsTo(m_clock.now()) / 1000.0);
    const double elapsed = std::max(0.0,
        uptime - m_state.initialSilenceWindowStartUptime - m_state.accumulatedPausedDuration - currentPause);
    if (!m_state.initialSilenceWindowComplete && elapsed <= S::initialSilenceWindowSeconds)
        m_state.initialSilenceSamples.push_back(level);
    if (m_state.initialSilenceWindowComplete || m_state.didPresentNoAudioWarningThisSession
        || elapsed < S::initialSilenceWindowSeconds)
        return;
    m_state.initialSilenceWindowComplete = true;
    const auto count = qint64(m_state.initialSilenceSamples.size());
    if (count < S::initialSilenceWarningMinimumSamples) {
        Logger::debug(QStringLiteral("Skipping low input warning due to sparse samples: %1").arg(count),
            LogCategory::audio);
        return;
    }
    if (!evaluateInitialSilence(m_state.initialSilenceSamples))
        return;
    m_state.didPresentNoAudioWarningThisSession = true;
    if (m_hooks.presentLowInputWarning)
        m_hooks.presentLowInputWarning();
}

bool TranscriptionLevelMeter::evaluateInitialSilence(std::span<const double> samples)
{
    if (qint64(samples.size()) < S::initialSilenceMinimumAudibleSamples)
        return false;
    std::vector<double> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const auto index = std::max<size_t>(0, size_t(double(sorted.size() - 1) * 0.2));
    const double baseline = sorted[index];
    const double peak = sorted.back();
    const double peakDelta = std::max(0.0, peak - baseline);
    const bool hasPeak
        = peak >= S::initialSilenceSpeechPeakThreshold || peakDelta >= S::initialSilencePeakDeltaThreshold;
    Logger::debug(QStringLiteral("Initial silence check: samples=%1 baseline=%2 max=%3 peak%4=%5 hasPeak=%6")
                      .arg(sorted.size())
                      .arg(baseline, 0, 'f', 4)
                      .arg(peak, 0, 'f', 4)
                      .arg(QChar(0x0394))
                      .arg(peakDelta, 0, 'f', 4)
                      .arg(hasPeak ? QStringLiteral("true") : QStringLiteral("false")),
        LogCategory::audio);
    return !hasPeak;
}

} // namespace murmelo
