#include "Settings/RecordingOverlayStyle.h"

namespace murmelo {

QString displayName(RecordingOverlayStyle style)
{
    return style == RecordingOverlayStyle::hidden ? QStringLiteral("Hidden") : QStringLiteral("Default");
}

} // namespace murmelo
