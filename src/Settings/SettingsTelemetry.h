#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"

#include <QString>

namespace murmelo {

// The settings object's way out to product analytics and anonymous metrics, which
// live in a higher layer. The analytics service provides the real one; without one,
// nothing is sent.
class SettingsTelemetry {
public:
    virtual ~SettingsTelemetry() = default;
    // Sends the event only while product analytics is opted in.
    virtual void trackEventWhenOptedIn(const QString &eventName, const AnalyticsProperties &properties) = 0;
    // Queues an anonymous metric (by its wire name) while anonymous metrics are on.
    virtual void trackMetric(const QString &metricName, const QString &bucket) = 0;
    // Drops every anonymous metric not yet sent (anonymous metrics were switched off).
    virtual void discardQueuedMetrics() { }
    // Records the growth activity of a changed update channel (its raw value).
    virtual void recordUpdateChannelChange(const QString &) { }
};

} // namespace murmelo
