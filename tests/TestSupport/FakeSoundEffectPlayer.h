#pragma once

#include "Services/Audio/SoundEffectPlayable.h"

#include <QStringList>

namespace murmelo::testing {

// A sound-effect player that records every call made to it.
class FakeSoundEffectPlayer final : public SoundEffectPlayable {
public:
    bool isPlaying() const override
    {
        calls.append(QStringLiteral("isPlaying"));
        return playing;
    }
    double currentTime() const override { return position; }
    void setCurrentTime(double seconds) override
    {
        calls.append(QStringLiteral("setCurrentTime(%1)").arg(seconds));
        position = seconds;
    }
    bool play() override
    {
        calls.append(QStringLiteral("play"));
        playing = playSucceeds;
        return playSucceeds;
    }
    void stop() override
    {
        calls.append(QStringLiteral("stop"));
        playing = false;
    }

    void setVolume(double value) override { volume = value; }

    bool playing = false;
    double volume = 1;
    double position = 0;
    bool playSucceeds = true;
    mutable QStringList calls;
};

} // namespace murmelo::testing
