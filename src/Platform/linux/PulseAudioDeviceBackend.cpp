#include "Platform/linux/PulseAudioDeviceBackend.h"

#include "Platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

namespace murmelo {

namespace {

constexpr auto connectTimeout = std::chrono::seconds(2);

QString propertyText(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value).trimmed().toLower() : QString();
}

// What the server tells about a device's connection, as a transport code.
quint32 transportFromProperties(const pa_proplist *properties, const char *driver)
{
    const QString bus = propertyText(properties, PA_PROP_DEVICE_BUS);
    const QString api = propertyText(properties, PA_PROP_DEVICE_API);
    const QString formFactor = propertyText(properties, PA_PROP_DEVICE_FORM_FACTOR);
    if (bus == QLatin1String("bluetooth") || api.startsWith(QLatin1String("bluez")))
        return AudioTransportType::bluetooth;
    if (bus == QLatin1String("usb"))
        return AudioTransportType::usb;
    if (formFactor == QLatin1String("internal") || bus == QLatin1String("pci") || bus == QLatin1String("isa")
        || bus == QLatin1String("platform"))
        return AudioTransportType::builtIn;
    if (driver && QByteArray(driver).contains("combine"))
        return AudioTransportType::aggregate;
    return 0;
}

template <typename Info> AudioEndpoint endpointFrom(const Info *info)
{
    AudioEndpoint endpoint;
    endpoint.uid = QString::fromUtf8(info->name);
    endpoint.name = info->description && *info->description ? QString::fromUtf8(info->description)
                                                            : QStringLiteral("Unknown");
    endpoint.index = info->index;
    endpoint.transportType = transportFromProperties(info->proplist, info->driver);
    endpoint.format = AudioFormat {double(info->sample_spec.rate), quint32(info->sample_spec.channels)};
    return endpoint;
}

struct Query {
    PulseAudioConnection *connection = nullptr;
    AudioSystemSnapshot snapshot;
    QString defaultSource;
    QStringList monitorSources;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *query = static_cast<Query *>(userdata);
    if (info) {
        query->defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        query->snapshot.defaultOutputUID
            = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    }
    PulseAudioConnection::signalLoop(query->connection);
}

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *query = static_cast<Query *>(userdata);
    if (eol != 0 || !info) {
        PulseAudioConnection::signalLoop(query->connection);
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        query->monitorSources.append(QString::fromUtf8(info->name));
        return;
    }
    if (info->sample_spec.channels == 0)
        return;
    query->snapshot.inputs.append(endpointFrom(info));
}

void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *query = static_cast<Query *>(userdata);
    if (eol != 0 || !info) {
        PulseAudioConnection::signalLoop(query->connection);
        return;
    }
    if (info->sample_spec.channels == 0)
        return;
    query->snapshot.outputs.append(endpointFrom(info));
}

} // namespace

struct PulseAudioDeviceBackendCallbacks {
    static void onSubscriptionEvent(
        pa_context *context, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        auto *backend = static_cast<PulseAudioDeviceBackend *>(userdata);
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            pa_operation *operation = pa_context_get_server_info(context, onServerChanged, backend);
            if (operation)
                pa_operation_unref(operation);
            return;
        }
        if ((facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK)
            && (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE))
            backend->notify(AudioSystemChange::deviceList);
    }

    static void onServerChanged(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *backend = static_cast<PulseAudioDeviceBackend *>(userdata);
        if (!info)
            return;
        const QString source = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        if (source == backend->m_lastDefaultSource)
            return;
        backend->m_lastDefaultSource = source;
        backend->notify(AudioSystemChange::defaultInput);
    }
};

class PulseAudioDeviceBackend::Subscription final : public AudioSystemSubscription {
public:
    Subscription(std::shared_ptr<PulseAudioDeviceBackend> backend, quint64 id)
        : m_backend(std::move(backend))
        , m_id(id)
    {
    }
    ~Subscription() override { m_backend->unsubscribe(m_id); }

private:
    std::shared_ptr<PulseAudioDeviceBackend> m_backend;
    quint64 m_id;
};

std::shared_ptr<AudioDeviceBackend> AudioDeviceBackend::createSoundServerBackend()
{
    return std::make_shared<PulseAudioDeviceBackend>();
}

PulseAudioDeviceBackend::PulseAudioDeviceBackend() = default;

PulseAudioDeviceBackend::~PulseAudioDeviceBackend()
{
    QMutexLocker lock(&m_connectionMutex);
    m_connection.reset();
}

bool PulseAudioDeviceBackend::ensureConnectedLocked()
{
    if (m_connection) {
        PulseAudioConnection::Locker loopLock(*m_connection);
        if (m_connection->isReady())
            return true;
    }
    const bool reconnecting = m_connection != nullptr;
    m_connection.reset();
    QString error;
    auto connection = PulseAudioConnection::connect("Murmelo devices", connectTimeout, &error);
    if (!connection)
        return false;

    PulseAudioConnection::Locker loopLock(*connection);
    Query query {connection.get()};
    connection->wait(pa_context_get_server_info(connection->context(), onServerInfo, &query));
    m_lastDefaultSource = query.defaultSource;
    pa_context_set_subscribe_callback(
        connection->context(), PulseAudioDeviceBackendCallbacks::onSubscriptionEvent, this);
    const auto mask = pa_subscription_mask_t(
        PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    pa_operation *operation = pa_context_subscribe(connection->context(), mask, nullptr, nullptr);
    if (operation)
        pa_operation_unref(operation);
    m_connection = std::move(connection);
    if (reconnecting)
        notify(AudioSystemChange::deviceList); // the server came back: its devices may differ
    return true;
}

std::optional<AudioSystemSnapshot> PulseAudioDeviceBackend::snapshot()
{
    QMutexLocker lock(&m_connectionMutex);
    if (!ensureConnectedLocked())
        return std::nullopt;

    PulseAudioConnection &connection = *m_connection;
    PulseAudioConnection::Locker loopLock(connection);
    Query query {&connection};
    pa_context *context = connection.context();
    if (!connection.wait(pa_context_get_server_info(context, onServerInfo, &query))
        || !connection.wait(pa_context_get_source_info_list(context, onSourceInfo, &query))
        || !connection.wait(pa_context_get_sink_info_list(context, onSinkInfo, &query)))
        return std::nullopt;
    if (!query.monitorSources.contains(query.defaultSource))
        query.snapshot.defaultInputUID = query.defaultSource;
    return query.snapshot;
}

std::unique_ptr<AudioSystemSubscription> PulseAudioDeviceBackend::subscribe(
    std::function<void(AudioSystemChange)> onChange)
{
    {
        QMutexLocker lock(&m_connectionMutex);
        ensureConnectedLocked();
    }
    QMutexLocker lock(&m_subscribersMutex);
    const quint64 id = m_nextSubscriberId++;
    m_subscribers.emplace(id, std::move(onChange));
    return std::make_unique<Subscription>(shared_from_this(), id);
}

void PulseAudioDeviceBackend::unsubscribe(quint64 id)
{
    QMutexLocker lock(&m_subscribersMutex);
    m_subscribers.erase(id);
}

void PulseAudioDeviceBackend::notify(AudioSystemChange change)
{
    QMutexLocker lock(&m_subscribersMutex);
    for (const auto &[id, callback] : m_subscribers)
        callback(change);
}

} // namespace murmelo
