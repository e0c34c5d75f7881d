#include "Services/Audio/Capture/CaptureAudioBackend.h"

namespace murmelo {

std::optional<CaptureAudioBackend> parseCaptureAudioBackend(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString value = text->trimmed().toLower();
    if (value == QLatin1String("auhal") || value == QLatin1String("hal")
        || value == QLatin1String("coreaudio"))
        return CaptureAudioBackend::auhal;
    if (value == QLatin1String("avaudioengine") || value == QLatin1String("av_audio_engine")
        || value == QLatin1String("av"))
        return CaptureAudioBackend::avAudioEngine;
    return std::nullopt;
}

} // namespace murmelo
