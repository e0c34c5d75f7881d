#pragma once

#include "Platform/AudioDeviceBackend.h"

#include <QMutex>

#include <map>

namespace murmelo {

class PulseAudioConnection;

// The sound server's sources and sinks. One connection, opened on first use and
// opened again after the server went away; subscribers are told about new and
// removed devices and about a changed default source.
class PulseAudioDeviceBackend final : public AudioDeviceBackend,
                                      public std::enable_shared_from_this<PulseAudioDeviceBackend> {
public:
    PulseAudioDeviceBackend();
    ~PulseAudioDeviceBackend() override;

    std::optional<AudioSystemSnapshot> snapshot() override;
    std::unique_ptr<AudioSystemSubscription> subscribe(
        std::function<void(AudioSystemChange)> onChange) override;

private:
    class Subscription;
    friend class Subscription;
    friend struct PulseAudioDeviceBackendCallbacks;

    bool ensureConnectedLocked();
    void unsubscribe(quint64 id);
    void notify(AudioSystemChange change);

    QMutex m_connectionMutex; // guards m_connection (one query at a time)
    std::unique_ptr<PulseAudioConnection> m_connection;
    QString m_lastDefaultSource; // loop thread only, once connected

    QMutex m_subscribersMutex; // also held while a callback runs, so unsubscribe waits for it
    std::map<quint64, std::function<void(AudioSystemChange)>> m_subscribers;
    quint64 m_nextSubscriberId = 1;
};

} // namespace murmelo
