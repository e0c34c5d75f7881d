#pragma once

#include "Platform/AudioFormat.h"

#include <QString>

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

// Receives captured audio on the stream's audio thread. Implementations must not
// allocate, lock, block or log in these calls.
class AudioInputSink {
public:
    virtual ~AudioInputSink() = default;
    // Interleaved frames in the opened format; any number of frames per call.
    virtual void consumeAudio(const float *interleaved, qint64 frameCount) noexcept = 0;
    // The system lost captured audio before it reached us (an overrun or a hole).
    virtual void audioLost() noexcept = 0;
};

// Changes the stream notices while it runs. Delivered off the audio path.
enum class AudioInputStreamEvent {
    formatChanged, // the opened device now reports another rate or channel count
    defaultDeviceChanged, // the system's default input is now another device
    deviceLost, // the opened device went away; capture has ended
};

struct AudioInputStreamError {
    enum class Kind { noDevice, failed };

    Kind kind = Kind::failed;
    QString operation; // the snake_case step that failed
    std::optional<int> status; // the platform's status code, when it gave one
    QString message; // readable description of the failure
    QString domain; // which system reported it ("pulseaudio", "alsa"); may be empty

    static AudioInputStreamError noDevice(QString operation, QString message)
    {
        return {Kind::noDevice, std::move(operation), std::nullopt, std::move(message)};
    }
    static AudioInputStreamError failed(QString operation, std::optional<int> status, QString message)
    {
        return {Kind::failed, std::move(operation), status, std::move(message)};
    }
};

struct AudioInputStreamOptions {
    QString deviceName; // the device to record from; empty for the default input
    double bufferDurationMs = 0; // how much audio the caller works on at a time (a latency hint)
};

// One capture from one input device. Not thread-safe: one owner thread calls
// open, start and stop in that order (start and stop may repeat).
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default; // implementations stop capture first

    // Finds the device and reads its format; captures nothing yet. Blocking.
    virtual tl::expected<AudioFormat, AudioInputStreamError> open(const AudioInputStreamOptions &options) = 0;
    // Starts delivering audio in the opened format to `sink`, which must stay alive
    // until stop() returns. `onEvent` runs on a thread of the stream, never inside a
    // sink call; it must return quickly and must not call back into the stream.
    virtual tl::expected<void, AudioInputStreamError> start(
        AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent)
        = 0;
    // Ends capture. When it returns, no sink or event call runs or will run.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The opened device's format as the system reports it now; nullopt when the
    // device is gone or was never opened. Blocking.
    virtual std::optional<AudioFormat> currentDeviceFormat() = 0;
    // The device name that open() resolved (the default input's own name when none was asked for).
    virtual QString deviceName() const = 0;

    // A record stream of the sound server (PulseAudio).
    static std::unique_ptr<AudioInputStream> createSoundServerStream();
    // Direct capture from an ALSA device, for machines without a sound server.
    static std::unique_ptr<AudioInputStream> createDirectDeviceStream();
};

} // namespace murmelo
