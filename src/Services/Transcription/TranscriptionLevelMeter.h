#pragma once

#include "Services/Transcription/TranscriptionManagerState.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <span>

namespace murmelo {

class Clock;

// The capture level stream of the transcription manager: publishes at most one
// level every 1/120 s, always the newest (leading delivery when the interval has
// passed, otherwise one trailing delivery); keeps the recording's meter
// bookkeeping; samples the first 45 s of active recording once a second and raises
// the low-input warning once when that start held no speech. GUI thread.
class TranscriptionLevelMeter : public std::enable_shared_from_this<TranscriptionLevelMeter> {
public:
    struct Hooks {
        std::function<bool()> isRecording; // the dictation state is exactly `recording`
        std::function<void(double level)> publishLevel; // the audio capture service's level
        std::function<void()> cancelNoAudioWarning;
        std::function<void()> presentLowInputWarning; // after the flag is set
    };

    TranscriptionLevelMeter(TranscriptionManagerState &state, Clock &clock, Hooks hooks);

    // The level callback stores the level in pendingLevelValue, then calls this.
    void scheduleLevelUpdate();
    void handleMeterUpdate(double level, double uptime);
    void sampleInitialSilence(double level, double uptime);
    // True when the samples show a start without speech.
    static bool evaluateInitialSilence(std::span<const double> samples);

    double uptime() const;

private:
    QCoro::Task<void> deliverLater(double delay);

    TranscriptionManagerState &m_state;
    Clock &m_clock;
    Hooks m_hooks;
};

} // namespace murmelo
