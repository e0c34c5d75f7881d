#include "Services/Transcription/NeuralAudio/NeuralAudioStreamingBufferConverter.h"

#include <soxr.h>

#include <cmath>
#include <limits>

namespace murmelo {

namespace {

std::vector<float> downmixed(const AudioPCMBuffer &buffer)
{
    const quint32 channels = buffer.format().channelCount;
    const quint32 frames = buffer.frameLength();
    std::vector<float> mono(frames);
    if (channels == 1) {
        for (quint32 f = 0; f < frames; ++f)
            mono[f] = buffer.sample(0, f);
        return mono;
    }
    const float scale = 1.0f / float(channels);
    for (quint32 f = 0; f < frames; ++f) {
        float sum = 0;
        for (quint32 c = 0; c < channels; ++c)
            sum += buffer.sample(c, f);
        mono[f] = sum * scale;
    }
    return mono;
}

UnderlyingError resamplerError(const char *text)
{
    return {QStringLiteral("soxr"), 1, QString::fromLatin1(text ? text : "resampler error")};
}

} // namespace

QString NeuralAudioStreamingBufferConverter::ConversionError::errorDescription() const
{
    switch (kind) {
    case Kind::converterCreationFailed:
        return QStringLiteral("Audio converter creation failed");
    case Kind::outputBufferCreationFailed:
        return QStringLiteral("Failed to allocate audio conversion output buffer");
    case Kind::conversionFailed:
        return QStringLiteral("Audio conversion failed");
    case Kind::missingFloatChannelData:
        return QStringLiteral("Converted audio buffer has no float channel data");
    }
    return QStringLiteral("Audio conversion failed");
}

NeuralAudioStreamingBufferConverter::NeuralAudioStreamingBufferConverter(const PCMFormat &targetFormat)
    : m_targetFormat(targetFormat)
{
}

NeuralAudioStreamingBufferConverter::~NeuralAudioStreamingBufferConverter()
{
    reset();
}

void NeuralAudioStreamingBufferConverter::reset()
{
    if (m_resampler)
        soxr_delete(m_resampler);
    m_resampler = nullptr;
    m_resamplerInputRate = 0;
    m_scratch.clear();
}

NeuralAudioStreamingBufferConverter::Conversion NeuralAudioStreamingBufferConverter::convert(
    const AudioPCMBuffer &buffer)
{
    const PCMFormat &input = buffer.format();
    if (!input.isValid() || !m_targetFormat.isValid())
        return tl::unexpected(ConversionError {ConversionError::Kind::conversionFailed, input, m_targetFormat,
            resamplerError("invalid sample rate or channel count")});
    const std::vector<float> mono = downmixed(buffer);

    if (input.sampleRate == m_targetFormat.sampleRate) {
        // Already at the target rate: what an earlier rate's resampler still holds
        // comes first, then these samples unchanged.
        auto held = finish();
        if (!held)
            return held;
        held->insert(held->end(), mono.begin(), mono.end());
        return held;
    }
    if (m_resampler && m_resamplerInputRate != input.sampleRate) {
        auto held = finish();
        if (!held)
            return held;
        auto converted = resample(mono, input);
        if (!converted)
            return converted;
        held->insert(held->end(), converted->begin(), converted->end());
        return held;
    }
    return resample(mono, input);
}

NeuralAudioStreamingBufferConverter::Conversion NeuralAudioStreamingBufferConverter::resample(
    const std::vector<float> &mono, const PCMFormat &input)
{
    // An empty input would read as the end of the stream.
    if (mono.empty())
        return std::vector<float> {};
    if (!m_resampler) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_t created
            = soxr_create(input.sampleRate, m_targetFormat.sampleRate, 1, &error, &io, &quality, &runtime);
        if (error || !created) {
            if (created)
                soxr_delete(created);
            return tl::unexpected(ConversionError {ConversionError::Kind::converterCreationFailed, input,
                m_targetFormat, resamplerError(error)});
        }
        m_resampler = created;
        m_resamplerInputRate = input.sampleRate;
        m_scratch.clear();
    }

    const double ratio = m_targetFormat.sampleRate / input.sampleRate;
    const double estimate = std::ceil(double(mono.size()) * ratio) + 512;
    if (!std::isfinite(estimate) || estimate > double(std::numeric_limits<quint32>::max()))
        return tl::unexpected(ConversionError {
            ConversionError::Kind::outputBufferCreationFailed, input, m_targetFormat, std::nullopt});
    if (m_scratch.size() < std::size_t(estimate))
        m_scratch.resize(std::size_t(estimate));

    std::vector<float> result;
    result.reserve(std::size_t(estimate));
    std::size_t consumed = 0;
    for (;;) {
        std::size_t used = 0;
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(m_resampler, mono.data() + consumed, mono.size() - consumed,
            &used, m_scratch.data(), m_scratch.size(), &produced);
        if (error)
            return tl::unexpected(ConversionError {
                ConversionError::Kind::conversionFailed, input, m_targetFormat, resamplerError(error)});
        consumed += used;
        result.insert(result.end(), m_scratch.begin(), m_scratch.begin() + std::ptrdiff_t(produced));
        if (consumed >= mono.size() && produced < m_scratch.size())
            break;
        if (used == 0 && produced == 0)
            break;
    }
    return result;
}

NeuralAudioStreamingBufferConverter::Conversion NeuralAudioStreamingBufferConverter::drain()
{
    std::vector<float> result;
    if (m_scratch.size() < 4096)
        m_scratch.resize(4096);
    for (;;) {
        std::size_t produced = 0;
        const soxr_error_t error
            = soxr_process(m_resampler, nullptr, 0, nullptr, m_scratch.data(), m_scratch.size(), &produced);
        if (error) {
            const PCMFormat input {m_resamplerInputRate, 1, AudioCommonFormat::float32, false};
            return tl::unexpected(ConversionError {
                ConversionError::Kind::conversionFailed, input, m_targetFormat, resamplerError(error)});
        }
        result.insert(result.end(), m_scratch.begin(), m_scratch.begin() + std::ptrdiff_t(produced));
        if (produced == 0)
            break;
    }
    return result;
}

NeuralAudioStreamingBufferConverter::Conversion NeuralAudioStreamingBufferConverter::finish()
{
    if (!m_resampler)
        return std::vector<float> {};
    auto held = drain();
    reset();
    return held;
}

} // namespace murmelo
