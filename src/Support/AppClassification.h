#pragma once

#include "Support/DestinationCategory.h"
#include "Support/DestinationSubcategory.h"

#include <QString>

#include <optional>

namespace murmelo {

// What classifying a running application yields, before the detector adds the
// process, the window title and how sure it is.
struct AppClassification {
    DestinationCategory category = DestinationCategory::other;
    QString telemetryName;
    std::optional<DestinationSubcategory> subcategory;
    QString appDisplayName;

    bool operator==(const AppClassification &) const = default;
};

} // namespace murmelo
