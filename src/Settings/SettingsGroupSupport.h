#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Settings/SettingsAssignment.h"

#include <optional>

namespace murmelo {

// Small helpers shared by the collaborators that give the settings groups their rules.
namespace SettingsGroupSupport {

// Sends a product-analytics event once the load has finished; the telemetry seam sends
// it only while analytics is opted in.
inline void trackEvent(SettingsState &state, const QString &name, const AnalyticsProperties &properties)
{
    if (state.analyticsReady && state.telemetry)
        state.telemetry->trackEventWhenOptedIn(name, properties);
}

// Offers an anonymous metric; whether it is recorded is the metrics service's decision.
inline void trackMetric(SettingsState &state, const QString &name, const QString &bucket)
{
    if (state.telemetry)
        state.telemetry->trackMetric(name, bucket);
}

inline QString analyticsText(const QString &value)
{
    return sanitizedAnalyticsString(value, QStringLiteral("unknown"), 64);
}

// Trimmed of white space and line breaks and lower-cased; none when nothing is left.
inline std::optional<QString> trimmedNonEmpty(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.toLower();
}

// Installs an observer that writes the setting when due and then runs `then`.
template <SettingId Id, typename Then> void observeAndPersist(SettingsState &state, Then then)
{
    state.field<Id>().setObserver([&state, then](const SettingType<Id> &previous) {
        const bool changed = !(state.field<Id>().value() == previous);
        persistIfDue<Id>(state, previous);
        then(previous, changed);
    });
}

} // namespace SettingsGroupSupport

} // namespace murmelo
