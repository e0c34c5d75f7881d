#include "Platform/fakes/FakeAudioDeviceBackend.h"

#include <QMutexLocker>

namespace murmelo {

class FakeAudioDeviceBackend::Subscription final : public AudioSystemSubscription {
public:
    Subscription(std::shared_ptr<FakeAudioDeviceBackend> backend, quint64 id)
        : m_backend(std::move(backend))
        , m_id(id)
    {
    }
    ~Subscription() override
    {
        QMutexLocker lock(&m_backend->m_subscribersMutex);
        m_backend->m_subscribers.erase(m_id);
    }

private:
    std::shared_ptr<FakeAudioDeviceBackend> m_backend;
    quint64 m_id;
};

void FakeAudioDeviceBackend::setSnapshot(std::optional<AudioSystemSnapshot> snapshot)
{
    QMutexLocker lock(&m_mutex);
    m_snapshot = std::move(snapshot);
}

void FakeAudioDeviceBackend::change(AudioSystemChange change)
{
    QMutexLocker lock(&m_subscribersMutex);
    for (const auto &[id, callback] : m_subscribers)
        callback(change);
}

int FakeAudioDeviceBackend::snapshotCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_snapshotCount;
}

int FakeAudioDeviceBackend::subscriberCount() const
{
    QMutexLocker lock(&m_subscribersMutex);
    return int(m_subscribers.size());
}

std::optional<AudioSystemSnapshot> FakeAudioDeviceBackend::snapshot()
{
    QMutexLocker lock(&m_mutex);
    ++m_snapshotCount;
    return m_snapshot;
}

std::unique_ptr<AudioSystemSubscription> FakeAudioDeviceBackend::subscribe(
    std::function<void(AudioSystemChange)> onChange)
{
    QMutexLocker lock(&m_subscribersMutex);
    const quint64 id = m_nextId++;
    m_subscribers.emplace(id, std::move(onChange));
    return std::make_unique<Subscription>(shared_from_this(), id);
}

} // namespace murmelo
