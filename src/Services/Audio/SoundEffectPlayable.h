#pragma once

namespace murmelo {

// A player of one short sound, as the sound-effects manager sees it. Players are
// shared objects (held through std::shared_ptr), never copied.
class SoundEffectPlayable {
public:
    SoundEffectPlayable() = default;
    SoundEffectPlayable(const SoundEffectPlayable &) = delete;
    SoundEffectPlayable &operator=(const SoundEffectPlayable &) = delete;
    virtual ~SoundEffectPlayable() = default;

    virtual bool isPlaying() const = 0;
    // Playback position in seconds; setting it moves the position.
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // Starts playback at the current position; true when playback started.
    virtual bool play() = 0;
    virtual void stop() = 0;
    // Linear gain from 0 to 1 applied to every later playback.
    virtual void setVolume(double volume) = 0;
};

// Plays a sound from its beginning the way the sound-effects manager does before
// each sound: stops it only when it is playing, rewinds it to 0 and plays. False
// when playback did not start, which counts as a playback failure of that sound.
inline bool playFromStart(SoundEffectPlayable &player)
{
    if (player.isPlaying())
        player.stop();
    player.setCurrentTime(0);
    return player.play();
}

} // namespace murmelo
