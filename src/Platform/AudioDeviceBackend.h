#pragma once

#include "Platform/AudioFormat.h"
#include "Platform/AudioTransportType.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

// One input or output device as the audio system reports it.
struct AudioEndpoint {
    QString uid; // the system's persistent name of the device
    QString name; // display name
    quint32 index = 0; // the system's numeric id; changes when the device comes back
    quint32 transportType = 0; // an AudioTransportType code; 0 when unknown
    AudioFormat format;

    bool operator==(const AudioEndpoint &) const = default;
};

// Everything the device layer reads at once: the devices and the defaults.
struct AudioSystemSnapshot {
    QList<AudioEndpoint> inputs; // capture devices; monitors of outputs are left out
    QList<AudioEndpoint> outputs;
    QString defaultInputUID; // empty when the default input is none or only a monitor
    QString defaultOutputUID;

    bool operator==(const AudioSystemSnapshot &) const = default;
};

enum class AudioSystemChange { deviceList, defaultInput };

// Ends a subscription when destroyed; after the destructor returns its callback
// never runs again.
class AudioSystemSubscription {
public:
    virtual ~AudioSystemSubscription() = default;
};

// The audio system's device registry. All calls may block and must not be made
// from a subscription callback.
class AudioDeviceBackend {
public:
    virtual ~AudioDeviceBackend() = default;

    // The current devices and defaults; nullopt when the audio system cannot be reached.
    virtual std::optional<AudioSystemSnapshot> snapshot() = 0;
    // Calls `onChange` (on a thread of the backend) when devices come or go or the
    // default input changes. The callback must return quickly.
    virtual std::unique_ptr<AudioSystemSubscription> subscribe(
        std::function<void(AudioSystemChange)> onChange)
        = 0;

    // The sound server's registry (PulseAudio).
    static std::shared_ptr<AudioDeviceBackend> createSoundServerBackend();
};

} // namespace murmelo
