#pragma once

#include "Support/ActiveAppDetectionSource.h"
#include "Support/ActiveAppDetectionStatus.h"
#include "Support/DestinationCategory.h"
#include "Support/DestinationSubcategory.h"

#include <QString>

#include <optional>

namespace murmelo {

// One detected or classified destination of a dictation. Stored and reported only
// through the raw values of its enumerations.
struct ActiveAppInfo {
    DestinationCategory category = DestinationCategory::other;
    // Absent is distinct from `unknown`.
    std::optional<DestinationSubcategory> subcategory;
    QString telemetryName;
    // "Unknown" when no name was found.
    QString appDisplayName;
    // As the system reports it (here: the desktop entry id, or the window's application id).
    std::optional<QString> bundleIdentifier;
    // Present only when the destination is a running process.
    std::optional<qint32> processIdentifier;
    // Trimmed; never empty when it comes from a detection.
    std::optional<QString> windowTitle;
    ActiveAppDetectionSource detectionSource = ActiveAppDetectionSource::workspaceOnly;
    ActiveAppDetectionStatus detectionStatus = ActiveAppDetectionStatus::unresolved;

    bool operator==(const ActiveAppInfo &) const = default;

    // Trimmed and lower-cased; absent when absent or blank.
    std::optional<QString> normalizedBundleIdentifier() const;
    // Trimmed and lower-cased; "unknown" when blank.
    QString normalizedAppName() const;
    // "bundle:<id>", else "unresolved" for an unresolved detection, else "name:<name>".
    QString stableKey() const;
    // "success" for a confirmed detection, otherwise the status's raw value.
    QString destinationOutcome() const;
};

} // namespace murmelo
