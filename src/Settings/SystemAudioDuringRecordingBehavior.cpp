#include "Settings/SystemAudioDuringRecordingBehavior.h"

namespace murmelo {

QString displayName(SystemAudioDuringRecordingBehavior behavior)
{
    switch (behavior) {
    case SystemAudioDuringRecordingBehavior::mute:
        return QStringLiteral("Mute");
    case SystemAudioDuringRecordingBehavior::dampen:
        return QStringLiteral("Dampen");
    case SystemAudioDuringRecordingBehavior::off:
        break;
    }
    return QString(QChar(0x2014));
}

QString analyticsValue(SystemAudioDuringRecordingBehavior behavior)
{
    return enumToString(behavior);
}

} // namespace murmelo
