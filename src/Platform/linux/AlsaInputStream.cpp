#include "Platform/linux/AlsaInputStream.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace murmelo {

namespace {

constexpr unsigned int preferredRate = 48000;
constexpr unsigned int preferredChannels = 2;

QString alsaErrorText(int error)
{
    return QString::fromUtf8(snd_strerror(error));
}

tl::unexpected<AudioInputStreamError> alsaFailure(const char *operation, int error)
{
    const QString step = QString::fromLatin1(operation);
    if (error == -ENOENT || error == -ENODEV || error == -ENXIO)
        return tl::unexpected(AudioInputStreamError::noDevice(step, alsaErrorText(error)));
    return tl::unexpected(AudioInputStreamError::failed(step, error, alsaErrorText(error)));
}

} // namespace

std::unique_ptr<AudioInputStream> AudioInputStream::createDirectDeviceStream()
{
    return std::make_unique<AlsaInputStream>();
}

AlsaInputStream::AlsaInputStream() = default;

AlsaInputStream::~AlsaInputStream()
{
    stop();
    close();
}

void AlsaInputStream::close()
{
    if (m_pcm) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
}

tl::expected<AudioFormat, AudioInputStreamError> AlsaInputStream::open(const AudioInputStreamOptions &options)
{
    stop();
    close();
    m_deviceName = options.deviceName.isEmpty() ? QStringLiteral("default") : options.deviceName;
    const QByteArray name = m_deviceName.toUtf8();
    if (int error = snd_pcm_open(&m_pcm, name.constData(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        error < 0) {
        m_pcm = nullptr;
        return alsaFailure("open_alsa_pcm", error);
    }

    snd_pcm_hw_params_t *params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    auto fail = [this](const char *operation, int error) {
        close();
        return alsaFailure(operation, error);
    };
    if (int error = snd_pcm_hw_params_any(m_pcm, params); error < 0)
        return fail("read_alsa_hw_params", error);
    if (int error = snd_pcm_hw_params_set_access(m_pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED); error < 0)
        return fail("set_alsa_access", error);
    if (int error = snd_pcm_hw_params_set_format(m_pcm, params, SND_PCM_FORMAT_FLOAT); error < 0)
        return fail("set_alsa_format", error);

    unsigned int minChannels = 1;
    unsigned int maxChannels = preferredChannels;
    snd_pcm_hw_params_get_channels_min(params, &minChannels);
    snd_pcm_hw_params_get_channels_max(params, &maxChannels);
    const unsigned int channels
        = std::clamp(preferredChannels, std::max(1u, minChannels), std::max(1u, maxChannels));
    if (int error = snd_pcm_hw_params_set_channels(m_pcm, params, channels); error < 0)
        return fail("set_alsa_channels", error);

    unsigned int rate = preferredRate;
    if (int error = snd_pcm_hw_params_set_rate_near(m_pcm, params, &rate, nullptr); error < 0)
        return fail("set_alsa_rate", error);

    // Periods of about half the caller's buffer keep the latency low without waking too often.
    const double wantedFrames = double(rate) * options.bufferDurationMs / 2000.0;
    snd_pcm_uframes_t period
        = std::max<snd_pcm_uframes_t>(64, snd_pcm_uframes_t(std::max(0.0, wantedFrames)));
    if (int error = snd_pcm_hw_params_set_period_size_near(m_pcm, params, &period, nullptr); error < 0)
        return fail("set_alsa_period", error);
    snd_pcm_uframes_t bufferFrames = period * 8;
    snd_pcm_hw_params_set_buffer_size_near(m_pcm, params, &bufferFrames);
    if (int error = snd_pcm_hw_params(m_pcm, params); error < 0)
        return fail("apply_alsa_hw_params", error);

    snd_pcm_hw_params_get_period_size(params, &period, nullptr);
    m_periodFrames = qint64(period);
    m_format = AudioFormat {double(rate), channels};
    return m_format;
}

tl::expected<void, AudioInputStreamError> AlsaInputStream::start(
    AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent)
{
    stop();
    if (!m_pcm)
        return tl::unexpected(AudioInputStreamError::failed(QStringLiteral("prepare_alsa_capture"),
            std::nullopt, QStringLiteral("the device was not opened")));
    if (int error = snd_pcm_prepare(m_pcm); error < 0)
        return alsaFailure("prepare_alsa_capture", error);
    if (int error = snd_pcm_start(m_pcm); error < 0)
        return alsaFailure("start_alsa_capture", error);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        snd_pcm_drop(m_pcm);
        return tl::unexpected(AudioInputStreamError::failed(QStringLiteral("start_alsa_capture"), -errno,
            QStringLiteral("cannot create the wake-up descriptor")));
    }
    m_buffer.assign(size_t(m_periodFrames) * m_format.channelCount, 0.0f);
    m_sink = sink;
    m_onEvent = std::move(onEvent);
    m_lost = false;
    m_running = true;
    m_thread = std::thread([this] { captureLoop(); });
    return {};
}

void AlsaInputStream::captureLoop()
{
    const int descriptorCount = std::max(0, snd_pcm_poll_descriptors_count(m_pcm));
    std::vector<pollfd> descriptors(size_t(descriptorCount) + 1);
    descriptors[0] = pollfd {m_wakeFd, POLLIN, 0};
    snd_pcm_poll_descriptors(m_pcm, descriptors.data() + 1, unsigned(descriptorCount));

    for (;;) {
        if (poll(descriptors.data(), nfds_t(descriptors.size()), 1000) < 0 && errno != EINTR)
            break;
        if (descriptors[0].revents & POLLIN)
            return; // stop() asked us to end
        const snd_pcm_sframes_t frames
            = snd_pcm_readi(m_pcm, m_buffer.data(), snd_pcm_uframes_t(m_periodFrames));
        if (frames > 0) {
            m_sink->consumeAudio(m_buffer.data(), qint64(frames));
            continue;
        }
        if (frames == -EAGAIN || frames == 0)
            continue;
        if (frames == -EPIPE || frames == -ESTRPIPE) {
            m_sink->audioLost(); // overrun: the device overwrote audio we had not read yet
            if (snd_pcm_recover(m_pcm, int(frames), 1) >= 0 && snd_pcm_start(m_pcm) >= 0)
                continue;
        }
        break; // the device is gone or broken
    }
    m_running = false;
    if (!m_lost.exchange(true) && m_onEvent)
        m_onEvent(AudioInputStreamEvent::deviceLost);
}

void AlsaInputStream::stop()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    if (m_running.exchange(false) && m_pcm)
        snd_pcm_drop(m_pcm);
    m_sink = nullptr;
    m_onEvent = nullptr;
}

std::optional<AudioFormat> AlsaInputStream::currentDeviceFormat()
{
    if (!m_pcm || m_lost.load())
        return std::nullopt;
    return m_format;
}

} // namespace murmelo
