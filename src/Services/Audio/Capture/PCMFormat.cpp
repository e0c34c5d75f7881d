#include "Services/Audio/Capture/PCMFormat.h"

#include <cmath>

namespace murmelo {

bool PCMFormat::isValid() const
{
    return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0;
}

QString describe(AudioCommonFormat format)
{
    switch (format) {
    case AudioCommonFormat::float32:
        return QStringLiteral("float32");
    case AudioCommonFormat::float64:
        return QStringLiteral("float64");
    case AudioCommonFormat::int16:
        return QStringLiteral("int16");
    case AudioCommonFormat::int32:
        return QStringLiteral("int32");
    case AudioCommonFormat::other:
        break;
    }
    return QStringLiteral("other");
}

} // namespace murmelo
