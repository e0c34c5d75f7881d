#include "Services/Audio/Capture/AudioFormatSpec.h"

#include <cmath>
#include <limits>

namespace murmelo {

const AudioFormatSpec &AudioFormatSpec::asrTarget()
{
    static const AudioFormatSpec spec {16000, 1, QStringLiteral("f32")};
    return spec;
}

AudioFormatSpec AudioFormatSpec::fromFormat(const PCMFormat &format)
{
    qint64 rate = 0;
    if (std::isfinite(format.sampleRate)
        && std::fabs(format.sampleRate) < double(std::numeric_limits<qint64>::max()))
        rate = qint64(std::trunc(format.sampleRate));
    const QString pcm
        = format.commonFormat == AudioCommonFormat::float32 ? QStringLiteral("f32") : QStringLiteral("i16");
    return {rate, qint64(format.channelCount), pcm};
}

QJsonObject AudioFormatSpec::toJson() const
{
    return {{QStringLiteral("sample_rate_hz"), sampleRateHz}, {QStringLiteral("channels"), channels},
        {QStringLiteral("pcm"), pcm}};
}

ManifestCoding::Read<AudioFormatSpec> AudioFormatSpec::fromJson(
    const QJsonObject &object, const QString &context)
{
    const auto rate = ManifestCoding::requiredInteger(object, QStringLiteral("sample_rate_hz"), context);
    if (!rate)
        return tl::unexpected(rate.error());
    const auto channels = ManifestCoding::requiredInteger(object, QStringLiteral("channels"), context);
    if (!channels)
        return tl::unexpected(channels.error());
    const auto pcm = ManifestCoding::requiredString(object, QStringLiteral("pcm"), context);
    if (!pcm)
        return tl::unexpected(pcm.error());
    return AudioFormatSpec {*rate, *channels, *pcm};
}

} // namespace murmelo
