#pragma once

#include "Support/ActiveAppInfo.h"

#include <QString>

namespace murmelo {

// Counts automatic pastes by destination for the product's paste statistics.
class PasteTelemetry {
public:
    virtual ~PasteTelemetry() = default;
    virtual void recordPasteSuccess(const ActiveAppInfo &app, bool autoSend, const QString &path) = 0;
    virtual void recordPasteFailure(const QString &reason) = 0;
};

} // namespace murmelo
