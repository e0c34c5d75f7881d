#pragma once

#include "Platform/AudioDeviceBackend.h"

#include <QMutex>

#include <map>

namespace murmelo {

// An audio system whose devices the test sets. change() tells the subscribers on
// the calling thread, as a real backend does on its own thread.
class FakeAudioDeviceBackend final : public AudioDeviceBackend,
                                     public std::enable_shared_from_this<FakeAudioDeviceBackend> {
public:
    void setSnapshot(std::optional<AudioSystemSnapshot> snapshot);
    void change(AudioSystemChange change);
    int snapshotCount() const;
    int subscriberCount() const;

    std::optional<AudioSystemSnapshot> snapshot() override;
    std::unique_ptr<AudioSystemSubscription> subscribe(
        std::function<void(AudioSystemChange)> onChange) override;

private:
    class Subscription;

    mutable QMutex m_mutex;
    std::optional<AudioSystemSnapshot> m_snapshot = AudioSystemSnapshot {};
    int m_snapshotCount = 0;
    mutable QMutex m_subscribersMutex;
    std::map<quint64, std::function<void(AudioSystemChange)>> m_subscribers;
    quint64 m_nextId = 1;
};

} // namespace murmelo
