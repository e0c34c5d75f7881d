#pragma once

#include "Support/DecodingError.h"
#include "Support/EnumStrings.h"

#include <QHash>

namespace murmelo {

// How sure a detection is.
enum class ActiveAppDetectionStatus {
    // The keyboard focus lies in the same process as the frontmost application.
    confirmed,
    // The keyboard focus could not be read.
    degradedAXUnavailable,
    // The keyboard focus lies in a different process.
    degradedFocusMismatch,
    // The application has no identifier and no name could be found for it.
    unresolved,
};

template <> struct EnumStrings<ActiveAppDetectionStatus> {
    static constexpr std::array entries {
        EnumEntry {ActiveAppDetectionStatus::confirmed, "confirmed"},
        EnumEntry {ActiveAppDetectionStatus::degradedAXUnavailable, "degraded_ax_unavailable"},
        EnumEntry {ActiveAppDetectionStatus::degradedFocusMismatch, "degraded_focus_mismatch"},
        EnumEntry {ActiveAppDetectionStatus::unresolved, "unresolved"},
    };
};

inline size_t qHash(ActiveAppDetectionStatus value, size_t seed = 0)
{
    return qHash(enumToString(value), seed);
}

inline QJsonValue toJson(ActiveAppDetectionStatus value)
{
    return encodeRawValue(value);
}

inline Result<ActiveAppDetectionStatus, DecodingErrorKind> activeAppDetectionStatusFromJson(
    const QJsonValue &value)
{
    return decodeRawValue<ActiveAppDetectionStatus>(value, QStringLiteral("ActiveAppDetectionStatus"));
}

} // namespace murmelo
