#pragma once

#include "Services/Audio/AudioDeviceEvent.h"
#include "Services/Audio/TestAudioDeviceOverrides.h"

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class AudioSystemSubscription;

// Publishes an AudioDeviceEvent whenever input devices come or go or the default
// input changes, and one snapshot right after it starts. Every event carries the
// complete list of input devices. Events are published one at a time, in the order
// of the changes, on the monitor's own thread ("audio.device.monitor"); subscribers
// move to the main thread themselves.
//
// With test overrides whose payload scripts device changes, the monitor plays the
// script instead of listening to the audio system.
class AudioDeviceMonitor {
    struct Core;

public:
    using Callback = std::function<void(const AudioDeviceEvent &)>;

    // Ends a subscription when destroyed; no callback runs after that.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class AudioDeviceMonitor;
        Subscription(std::weak_ptr<Core> core, quint64 id)
            : m_core(std::move(core))
            , m_id(id)
        {
        }
        std::weak_ptr<Core> m_core;
        quint64 m_id = 0;
    };

    // The monitor of the program, created on first use.
    static AudioDeviceMonitor &shared();

    explicit AudioDeviceMonitor(std::optional<TestAudioDeviceOverrides> testOverrides = std::nullopt);
    ~AudioDeviceMonitor();

    AudioDeviceMonitor(const AudioDeviceMonitor &) = delete;
    AudioDeviceMonitor &operator=(const AudioDeviceMonitor &) = delete;

    // Hands the latest event, if any, to `callback` at once on the calling thread,
    // then every later event on the monitor's thread.
    [[nodiscard]] Subscription subscribe(Callback callback);
    std::optional<AudioDeviceEvent> latestEvent() const;

    // The kind of a scripted event: "default_device_changed", "defaultdevicechanged"
    // or "default" (trimmed, any case) for a default change; a list change otherwise.
    static AudioDeviceEvent::Kind eventKind(const QString &testKind);

private:
    void installListeners();
    void scheduleTestEvents(const QList<TestAudioDeviceOverrides::TestEvent> &events);

    std::shared_ptr<Core> m_core;
    std::unique_ptr<AudioSystemSubscription> m_systemSubscription;
};

} // namespace murmelo
