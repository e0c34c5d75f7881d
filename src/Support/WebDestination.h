#pragma once

#include "Support/DestinationSubcategory.h"

#include <QString>

#include <optional>

namespace murmelo {

// A well-known web application recognised in a browser window's title.
struct WebDestination {
    // Reported as the destination's telemetry name, e.g. "Gmail".
    QString name;
    DestinationSubcategory subcategory = DestinationSubcategory::unknown;

    bool operator==(const WebDestination &) const = default;

    // The first key of the fixed table (groups in order, keys in order) that occurs
    // anywhere in the lower-cased title decides; the title is not trimmed or split,
    // so dots, hyphens and spaces take part in the match.
    static std::optional<WebDestination> forWindowTitle(const QString &windowTitle);
};

} // namespace murmelo
