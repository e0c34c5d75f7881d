#include "Platform/linux/PulseAudioInputStream.h"

#include "Platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

namespace murmelo {

namespace {

constexpr auto connectTimeout = std::chrono::seconds(2);
constexpr auto streamReadyTimeout = std::chrono::seconds(3);

struct SourceLookup {
    PulseAudioConnection *connection = nullptr;
    bool found = false;
    bool isMonitor = false;
    QString name;
    quint32 index = 0;
    pa_sample_spec spec {};
    pa_channel_map map {};
    QString defaultSource;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *lookup = static_cast<SourceLookup *>(userdata);
    if (info && info->default_source_name)
        lookup->defaultSource = QString::fromUtf8(info->default_source_name);
    PulseAudioConnection::signalLoop(lookup->connection);
}

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *lookup = static_cast<SourceLookup *>(userdata);
    if (eol != 0 || !info) {
        PulseAudioConnection::signalLoop(lookup->connection);
        return;
    }
    lookup->found = true;
    lookup->isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    lookup->name = QString::fromUtf8(info->name);
    lookup->index = info->index;
    lookup->spec = info->sample_spec;
    lookup->map = info->channel_map;
}

AudioFormat formatOf(const pa_sample_spec &spec)
{
    return AudioFormat {double(spec.rate), quint32(spec.channels)};
}

} // namespace

struct PulseAudioInputStreamCallbacks {
    static void onRead(pa_stream *stream, size_t, void *userdata)
    {
        auto *self = static_cast<PulseAudioInputStream *>(userdata);
        for (;;) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (!data)
                self->m_sink->audioLost(); // a hole: the server dropped audio we did not read in time
            else
                self->m_sink->consumeAudio(
                    static_cast<const float *>(data), qint64(bytes) / self->m_frameBytes);
            pa_stream_drop(stream);
        }
    }

    static void onState(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<PulseAudioInputStream *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            if (self->m_running.exchange(false))
                self->emitEvent(AudioInputStreamEvent::deviceLost);
        }
        PulseAudioConnection::signalLoop(self->m_connection.get());
    }

    static void onSubscription(
        pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata)
    {
        auto *self = static_cast<PulseAudioInputStream *>(userdata);
        if (!self->m_stream)
            return;
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation *operation = pa_context_get_server_info(context, onServerChanged, self))
                pa_operation_unref(operation);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == self->m_sourceIndex) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                if (self->m_running.exchange(false))
                    self->emitEvent(AudioInputStreamEvent::deviceLost);
            } else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
                if (pa_operation *operation
                    = pa_context_get_source_info_by_index(context, index, onSourceChanged, self))
                    pa_operation_unref(operation);
            }
        }
    }

    static void onServerChanged(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<PulseAudioInputStream *>(userdata);
        if (!info || !self->m_stream)
            return;
        const QString source = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        if (source == self->m_defaultSourceAtStart)
            return;
        self->m_defaultSourceAtStart = source;
        self->emitEvent(AudioInputStreamEvent::defaultDeviceChanged);
    }

    static void onSourceChanged(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<PulseAudioInputStream *>(userdata);
        if (eol != 0 || !info || !self->m_stream)
            return;
        const AudioFormat format = formatOf(info->sample_spec);
        if (format == self->m_format)
            return; // volume, port or state changes: nothing capture cares about
        self->m_format = format;
        self->emitEvent(AudioInputStreamEvent::formatChanged);
    }
};

std::unique_ptr<AudioInputStream> AudioInputStream::createSoundServerStream()
{
    return std::make_unique<PulseAudioInputStream>();
}

PulseAudioInputStream::PulseAudioInputStream() = default;

PulseAudioInputStream::~PulseAudioInputStream()
{
    stop();
}

tl::expected<AudioFormat, AudioInputStreamError> PulseAudioInputStream::open(
    const AudioInputStreamOptions &options)
{
    stop();
    m_options = options;
    if (!m_connection) {
        QString error;
        m_connection = PulseAudioConnection::connect("Murmelo capture", connectTimeout, &error);
        if (!m_connection)
            return tl::unexpected(
                AudioInputStreamError::failed(QStringLiteral("connect_sound_server"), std::nullopt, error));
    }

    PulseAudioConnection::Locker lock(*m_connection);
    pa_context *context = m_connection->context();
    SourceLookup lookup {m_connection.get()};
    if (!m_connection->wait(pa_context_get_server_info(context, onServerInfo, &lookup)))
        return tl::unexpected(AudioInputStreamError::failed(QStringLiteral("read_server_info"),
            pa_context_errno(context), pulseAudioErrorText(pa_context_errno(context))));
    const bool useDefault = options.deviceName.isEmpty();
    const QByteArray name = (useDefault ? lookup.defaultSource : options.deviceName).toUtf8();
    if (name.isEmpty())
        return tl::unexpected(AudioInputStreamError::noDevice(
            QStringLiteral("find_source"), QStringLiteral("the sound server has no default source")));
    m_connection->wait(pa_context_get_source_info_by_name(context, name.constData(), onSourceInfo, &lookup));
    if (!lookup.found)
        return tl::unexpected(AudioInputStreamError::noDevice(QStringLiteral("find_source"),
            QStringLiteral("no source named %1").arg(QString::fromUtf8(name))));
    if (useDefault && lookup.isMonitor)
        return tl::unexpected(AudioInputStreamError::noDevice(
            QStringLiteral("find_source"), QStringLiteral("the default source only monitors an output")));

    m_sourceName = lookup.name;
    m_sourceIndex = lookup.index;
    m_format = formatOf(lookup.spec);
    m_defaultSourceAtStart = lookup.defaultSource;
    return m_format;
}

tl::expected<void, AudioInputStreamError> PulseAudioInputStream::start(
    AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent)
{
    stop();
    if (!m_connection || m_sourceName.isEmpty())
        return tl::unexpected(AudioInputStreamError::failed(QStringLiteral("create_record_stream"),
            std::nullopt, QStringLiteral("the stream was not opened")));
    PulseAudioConnection::Locker lock(*m_connection);
    pa_context *context = m_connection->context();
    if (!m_connection->isReady())
        return tl::unexpected(AudioInputStreamError::failed(QStringLiteral("connect_sound_server"),
            pa_context_errno(context), pulseAudioErrorText(pa_context_errno(context))));

    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = quint32(m_format.sampleRate);
    spec.channels = quint8(m_format.channelCount);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream *stream = pa_stream_new(context, "Microphone", &spec, &map);
    if (!stream)
        return tl::unexpected(AudioInputStreamError::failed(QStringLiteral("create_record_stream"),
            pa_context_errno(context), pulseAudioErrorText(pa_context_errno(context))));

    m_stream = stream;
    m_sink = sink;
    m_onEvent = std::move(onEvent);
    m_frameBytes = qint64(sizeof(float)) * m_format.channelCount;
    m_lostReported = false;
    pa_stream_set_state_callback(stream, PulseAudioInputStreamCallbacks::onState, this);
    pa_stream_set_read_callback(stream, PulseAudioInputStreamCallbacks::onRead, this);

    pa_buffer_attr attributes;
    attributes.maxlength = quint32(-1);
    attributes.tlength = quint32(-1);
    attributes.prebuf = quint32(-1);
    attributes.minreq = quint32(-1);
    const qint64 fragmentFrames = qint64(m_format.sampleRate * m_options.bufferDurationMs / 1000.0);
    attributes.fragsize = fragmentFrames > 0 ? quint32(fragmentFrames * m_frameBytes) : quint32(-1);
    const QByteArray source = m_sourceName.toUtf8();
    // ADJUST_LATENCY: the source delivers in fragments of our buffer size instead of
    // its own, possibly seconds-long, default latency.
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream, source.constData(), &attributes, flags) < 0) {
        const int error = pa_context_errno(context);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        m_stream = nullptr;
        return tl::unexpected(AudioInputStreamError::failed(
            QStringLiteral("connect_record_stream"), error, pulseAudioErrorText(error)));
    }
    const bool ready = m_connection->waitUntil(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        streamReadyTimeout);
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        const int error = pa_context_errno(context);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        m_stream = nullptr;
        const bool gone = error == PA_ERR_NOENTITY;
        return tl::unexpected(gone ? AudioInputStreamError::noDevice(
                                  QStringLiteral("start_record_stream"), pulseAudioErrorText(error))
                                   : AudioInputStreamError::failed(QStringLiteral("start_record_stream"),
                                       ready ? std::optional<int>(error) : std::nullopt,
                                       ready ? pulseAudioErrorText(error) : QStringLiteral("timed out")));
    }

    pa_context_set_subscribe_callback(context, PulseAudioInputStreamCallbacks::onSubscription, this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation *operation = pa_context_subscribe(context, mask, nullptr, nullptr))
        pa_operation_unref(operation);
    m_running = true;
    return {};
}

void PulseAudioInputStream::stop()
{
    if (!m_connection)
        return;
    PulseAudioConnection::Locker lock(*m_connection);
    m_running = false;
    pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    m_sink = nullptr;
    m_onEvent = nullptr;
}

bool PulseAudioInputStream::isRunning() const
{
    return m_running.load();
}

std::optional<AudioFormat> PulseAudioInputStream::currentDeviceFormat()
{
    if (!m_connection || m_sourceName.isEmpty())
        return std::nullopt;
    PulseAudioConnection::Locker lock(*m_connection);
    SourceLookup lookup {m_connection.get()};
    const QByteArray name = m_sourceName.toUtf8();
    m_connection->wait(
        pa_context_get_source_info_by_name(m_connection->context(), name.constData(), onSourceInfo, &lookup));
    if (!lookup.found)
        return std::nullopt;
    return formatOf(lookup.spec);
}

void PulseAudioInputStream::emitEvent(AudioInputStreamEvent event)
{
    if (event == AudioInputStreamEvent::deviceLost) {
        if (m_lostReported)
            return;
        m_lostReported = true;
    }
    if (m_onEvent)
        m_onEvent(event);
}

} // namespace murmelo
