#pragma once

#include "Services/Audio/Capture/ManifestCoding.h"
#include "Support/EnumStrings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace murmelo {

// One entry of a manifest's append-only event log.
struct ManifestEvent {
    enum class EventType {
        sessionStart,
        sessionPartial,
        sessionStop,
        sessionError,
        segmentRotation,
        deviceChange,
        sleep,
        wake,
        restart,
        deadStreamDetected,
        backpressureWarning,
        healthProbe,
        recoveryScan,
        recoverySurfaced,
    };
    using Details = QMap<QString, QString>;

    QDateTime t;
    EventType type = EventType::sessionStart;
    std::optional<Details> details;

    // Stamped with the current time.
    static ManifestEvent create(EventType type, std::optional<Details> details = std::nullopt);
    static ManifestEvent deviceChange(const QString &from, const QString &to);
    static ManifestEvent segmentRotation(qint64 index, const QString &reason);

    QJsonObject toJson() const;
    static ManifestCoding::Read<ManifestEvent> fromJson(const QJsonObject &object, const QString &context);

    bool operator==(const ManifestEvent &) const = default;
};

template <> struct EnumStrings<ManifestEvent::EventType> {
    using T = ManifestEvent::EventType;
    static constexpr std::array entries {
        EnumEntry {T::sessionStart, "session_start"},
        EnumEntry {T::sessionPartial, "session_partial"},
        EnumEntry {T::sessionStop, "session_stop"},
        EnumEntry {T::sessionError, "session_error"},
        EnumEntry {T::segmentRotation, "segment_rotation"},
        EnumEntry {T::deviceChange, "device_change"},
        EnumEntry {T::sleep, "sleep"},
        EnumEntry {T::wake, "wake"},
        EnumEntry {T::restart, "restart"},
        EnumEntry {T::deadStreamDetected, "dead_stream_detected"},
        EnumEntry {T::backpressureWarning, "backpressure_warning"},
        EnumEntry {T::healthProbe, "health_probe"},
        EnumEntry {T::recoveryScan, "recovery_scan"},
        EnumEntry {T::recoverySurfaced, "recovery_surfaced"},
    };
};

} // namespace murmelo
