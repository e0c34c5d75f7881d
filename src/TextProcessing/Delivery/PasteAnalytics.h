#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"

#include <QString>

namespace murmelo {

// Product analytics of the paste: events sent only while the user opted in, and the
// once-per-installation record of the first automatic paste.
class PasteAnalytics {
public:
    virtual ~PasteAnalytics() = default;
    // Tracks the event only while analytics is opted in; otherwise does nothing.
    virtual void trackWhenOptedIn(const QString &event, const AnalyticsProperties &properties) = 0;
    virtual void recordAutoPasteUsed(bool autoSend) = 0;
};

} // namespace murmelo
