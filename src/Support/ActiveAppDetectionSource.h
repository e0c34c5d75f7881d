#pragma once

#include "Support/DecodingError.h"
#include "Support/EnumStrings.h"

#include <QHash>

namespace murmelo {

// The evidence a detection rests on.
enum class ActiveAppDetectionSource {
    // Only the frontmost application; the keyboard focus did not confirm it.
    workspaceOnly,
    // The keyboard focus confirmed the frontmost application; no window title was found.
    workspacePlusAX,
    // Confirmed, and the title of the application's front window was read.
    workspacePlusAXPlusWindow,
};

template <> struct EnumStrings<ActiveAppDetectionSource> {
    static constexpr std::array entries {
        EnumEntry {ActiveAppDetectionSource::workspaceOnly, "workspace_only"},
        EnumEntry {ActiveAppDetectionSource::workspacePlusAX, "workspace_plus_ax"},
        EnumEntry {ActiveAppDetectionSource::workspacePlusAXPlusWindow, "workspace_plus_ax_plus_window"},
    };
};

inline size_t qHash(ActiveAppDetectionSource value, size_t seed = 0)
{
    return qHash(enumToString(value), seed);
}

inline QJsonValue toJson(ActiveAppDetectionSource value)
{
    return encodeRawValue(value);
}

inline Result<ActiveAppDetectionSource, DecodingErrorKind> activeAppDetectionSourceFromJson(
    const QJsonValue &value)
{
    return decodeRawValue<ActiveAppDetectionSource>(value, QStringLiteral("ActiveAppDetectionSource"));
}

} // namespace murmelo
