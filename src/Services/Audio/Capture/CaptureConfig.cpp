#include "Services/Audio/Capture/CaptureConfig.h"

#include "Services/Audio/SimulatedAudioDevices.h"

namespace murmelo {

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
