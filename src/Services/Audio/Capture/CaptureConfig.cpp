#include "Services/Audio/Capture/CaptureConfig.h"

#include "Services/Audio/SimulatedAudioDevices.h"

namespace murmelo {

std::optional<CaptureAudioBackend> parseCaptureAudioBackend(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString value = text->trimmed().toLower();
    if (value == QLatin1String("auhal") || value == QLatin1String("hal") || value == QLatin1String("coreaudio"))
        return CaptureAudioBackend::auhal;
    if (value == QLatin1String("avaudioengine") || value == QLatin1String("av_audio_engine")
        || value == QLatin1String("av"))
        return CaptureAudioBackend::avAudioEngine;
    return std::nullopt;
}

const CaptureConfig &CaptureConfig::defaults()
{
    static const CaptureConfig config;
    return config;
}

CaptureConfig CaptureConfig::withCaptureBackend(CaptureAudioBackend backend) const
{
    CaptureConfig copy = *this;
    copy.captureBackend = backend;
    return copy;
}

CaptureConfig CaptureConfig::fromEnvironment()
{
    return fromEnvironment(QProcessEnvironment::systemEnvironment(), SimulatedAudioDevices::present());
}

CaptureConfig CaptureConfig::fromEnvironment(const QProcessEnvironment &environment, bool simulatedDevicesPresent)
{
    const QString variable = QStringLiteral("MURMELO_CAPTURE_BACKEND");
    const std::optional<QString> value =
        environment.contains(variable) ? std::optional<QString>(environment.value(variable)) : std::nullopt;
    if (const auto backend = parseCaptureAudioBackend(value))
        return defaults().withCaptureBackend(*backend);
    if (simulatedDevicesPresent)
        return defaults().withCaptureBackend(CaptureAudioBackend::avAudioEngine);
    return defaults();
}

} // namespace murmelo
