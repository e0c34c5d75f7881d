#include "Platform/fakes/FakeAudioInput.h"

#include <QMutexLocker>

#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace murmelo {

class FakeAudioInput::Stream final : public AudioInputStream {
public:
    explicit Stream(std::shared_ptr<FakeAudioInput> device)
        : m_device(std::move(device))
    {
    }
    ~Stream() override { stop(); }

    tl::expected<AudioFormat, AudioInputStreamError> open(const AudioInputStreamOptions &options) override
    {
        stop();
        FakeAudioInput &device = *m_device;
        device.m_openCount++;
        if (device.m_holdOpens.load()) {
            device.m_openWaiting = true;
            while (device.m_holdOpens.load()) {
                int passes = device.m_openPasses.load();
                if (passes > 0 && device.m_openPasses.compare_exchange_strong(passes, passes - 1))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            device.m_openWaiting = false;
        }
        QMutexLocker lock(&device.m_mutex);
        device.m_lastDevice = options.deviceName;
        device.m_lastBufferDurationMs = options.bufferDurationMs;
        if (!device.m_throwOnOpen.empty())
            throw std::runtime_error(std::exchange(device.m_throwOnOpen, std::string()));
        if (device.m_openFailures > 0) {
            device.m_openFailures--;
            return tl::unexpected(*device.m_openError);
        }
        if (!device.m_format.isValid())
            return tl::unexpected(AudioInputStreamError::noDevice(
                QStringLiteral("find_source"), QStringLiteral("no input device")));
        m_opened = true;
        m_name = options.deviceName.isEmpty() ? QStringLiteral("fake-default") : options.deviceName;
        return device.m_format;
    }

    tl::expected<void, AudioInputStreamError> start(
        AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent) override
    {
        stop();
        FakeAudioInput &device = *m_device;
        device.m_startCount++;
        {
            QMutexLocker lock(&device.m_mutex);
            if (device.m_startFailures > 0) {
                device.m_startFailures--;
                return tl::unexpected(*device.m_startError);
            }
        }
        if (!m_opened)
            return tl::unexpected(AudioInputStreamError::failed(
                QStringLiteral("start"), std::nullopt, QStringLiteral("not opened")));
        device.streamStarted(sink, std::move(onEvent));
        m_started = true;
        return {};
    }

    void stop() override
    {
        if (!m_started)
            return;
        m_started = false;
        m_device->streamStopped();
    }

    bool isRunning() const override { return m_started && m_device->isRunning(); }

    std::optional<AudioFormat> currentDeviceFormat() override
    {
        QMutexLocker lock(&m_device->m_mutex);
        if (!m_device->m_format.isValid())
            return std::nullopt;
        return m_device->m_format;
    }

    QString deviceName() const override { return m_name; }

private:
    std::shared_ptr<FakeAudioInput> m_device;
    QString m_name;
    bool m_opened = false;
    bool m_started = false;
};

FakeAudioInput::Step FakeAudioInput::Step::tone(
    double frequency, float amplitude, qint64 frames, quint32 channelMask)
{
    Step step;
    step.kind = Kind::tone;
    step.frequency = frequency;
    step.amplitude = amplitude;
    step.frames = frames;
    step.channelMask = channelMask;
    return step;
}

FakeAudioInput::Step FakeAudioInput::Step::silence(qint64 frames)
{
    Step step;
    step.kind = Kind::silence;
    step.frames = frames;
    return step;
}

FakeAudioInput::Step FakeAudioInput::Step::deviceLost()
{
    Step step;
    step.kind = Kind::deviceLost;
    return step;
}

FakeAudioInput::Step FakeAudioInput::Step::emit(AudioInputStreamEvent event)
{
    Step step;
    step.kind = Kind::event;
    step.event = event;
    return step;
}

FakeAudioInput::Step FakeAudioInput::Step::pause(int milliseconds)
{
    Step step;
    step.kind = Kind::pause;
    step.pauseMs = milliseconds;
    return step;
}

FakeAudioInput::FakeAudioInput(AudioFormat format)
    : m_format(format)
{
}

FakeAudioInput::~FakeAudioInput()
{
    m_stopPlayback = true;
    if (m_playback.joinable())
        m_playback.join();
}

std::unique_ptr<AudioInputStream> FakeAudioInput::makeStream()
{
    return std::make_unique<Stream>(shared_from_this());
}

void FakeAudioInput::setFormat(AudioFormat format)
{
    QMutexLocker lock(&m_mutex);
    m_format = format;
}

void FakeAudioInput::failOpen(AudioInputStreamError error, int count)
{
    QMutexLocker lock(&m_mutex);
    m_openError = std::move(error);
    m_openFailures = count;
}

void FakeAudioInput::failStart(AudioInputStreamError error, int count)
{
    QMutexLocker lock(&m_mutex);
    m_startError = std::move(error);
    m_startFailures = count;
}

void FakeAudioInput::setChunkFrames(std::vector<qint64> chunkFrames)
{
    QMutexLocker lock(&m_mutex);
    m_chunkFrames = std::move(chunkFrames);
    m_nextChunk = 0;
}

bool FakeAudioInput::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_sink != nullptr;
}

QString FakeAudioInput::lastRequestedDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastDevice;
}

double FakeAudioInput::lastBufferDurationMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastBufferDurationMs;
}

void FakeAudioInput::throwOnNextOpen(std::string message)
{
    QMutexLocker lock(&m_mutex);
    m_throwOnOpen = std::move(message);
}

void FakeAudioInput::streamStarted(AudioInputSink *sink, std::function<void(AudioInputStreamEvent)> onEvent)
{
    QMutexLocker lock(&m_mutex);
    m_sink = sink;
    m_onEvent = std::move(onEvent);
}

void FakeAudioInput::streamStopped()
{
    QMutexLocker lock(&m_mutex);
    m_sink = nullptr;
    m_onEvent = nullptr;
}

std::vector<float> FakeAudioInput::render(const Step &step, qint64 startFrame) const
{
    const quint32 channels = std::max<quint32>(1, m_format.channelCount);
    std::vector<float> samples(size_t(std::max<qint64>(0, step.frames)) * channels, 0.0f);
    if (step.kind != Step::Kind::tone)
        return samples;
    const double phaseStep = 2.0 * std::numbers::pi * step.frequency / m_format.sampleRate;
    for (qint64 frame = 0; frame < step.frames; ++frame) {
        const float value = step.amplitude * float(std::sin(phaseStep * double(startFrame + frame)));
        for (quint32 channel = 0; channel < channels; ++channel) {
            if (channel < 32 && (step.channelMask & (1u << channel)))
                samples[size_t(frame) * channels + channel] = value;
        }
    }
    return samples;
}

qint64 FakeAudioInput::playLocked(const Step &step, qint64 &position)
{
    switch (step.kind) {
    case Step::Kind::deviceLost: {
        auto onEvent = std::move(m_onEvent);
        m_sink = nullptr;
        m_onEvent = nullptr;
        if (onEvent)
            onEvent(AudioInputStreamEvent::deviceLost);
        return 0;
    }
    case Step::Kind::event:
        if (m_onEvent)
            m_onEvent(step.event);
        return 0;
    case Step::Kind::pause:
        return 0;
    case Step::Kind::tone:
    case Step::Kind::silence:
        break;
    }
    if (!m_sink)
        return 0;
    m_scratch = render(step, position);
    position += step.frames;
    const quint32 channels = std::max<quint32>(1, m_format.channelCount);
    qint64 offset = 0;
    while (offset < step.frames) {
        qint64 chunk = step.frames - offset;
        if (!m_chunkFrames.empty()) {
            chunk = std::min(chunk, std::max<qint64>(1, m_chunkFrames[m_nextChunk]));
            m_nextChunk = (m_nextChunk + 1) % m_chunkFrames.size();
        }
        m_sink->consumeAudio(m_scratch.data() + size_t(offset) * channels, chunk);
        offset += chunk;
    }
    return step.frames;
}

qint64 FakeAudioInput::play(const std::vector<Step> &steps)
{
    qint64 delivered = 0;
    qint64 position = 0;
    for (const Step &step : steps) {
        if (step.kind == Step::Kind::pause) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            continue;
        }
        QMutexLocker lock(&m_mutex);
        delivered += playLocked(step, position);
    }
    return delivered;
}

bool FakeAudioInput::deliver(const std::vector<float> &interleaved)
{
    QMutexLocker lock(&m_mutex);
    if (!m_sink)
        return false;
    const quint32 channels = std::max<quint32>(1, m_format.channelCount);
    m_sink->consumeAudio(interleaved.data(), qint64(interleaved.size() / channels));
    return true;
}

void FakeAudioInput::playInBackground(std::vector<Step> steps, bool realTime)
{
    waitForPlayback();
    m_stopPlayback = false;
    m_playback = std::thread([this, steps = std::move(steps), realTime] {
        qint64 position = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (const Step &step : steps) {
            if (m_stopPlayback)
                return;
            if (step.kind == Step::Kind::pause) {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
                continue;
            }
            double rate = 0;
            {
                QMutexLocker lock(&m_mutex);
                playLocked(step, position);
                rate = m_format.sampleRate;
            }
            if (realTime && rate > 0)
                std::this_thread::sleep_until(begin + std::chrono::duration<double>(double(position) / rate));
        }
    });
}

void FakeAudioInput::waitForPlayback()
{
    if (m_playback.joinable())
        m_playback.join();
}

} // namespace murmelo
