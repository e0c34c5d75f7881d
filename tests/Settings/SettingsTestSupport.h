#pragma once

#include "Platform/fakes/FakeLoginItemService.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Settings/SettingsManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace murmelo::testing {

struct RecordedError {
    TrackedError error;
    QString function;
};

struct RecordedEvent {
    QString name;
    AnalyticsProperties properties;
};

class RecordingTelemetry final : public SettingsTelemetry {
public:
    void trackEventWhenOptedIn(const QString &eventName, const AnalyticsProperties &properties) override
    {
        events.push_back({eventName, properties});
    }
    void trackMetric(const QString &metricName, const QString &bucket) override
    {
        metrics.push_back({metricName, bucket});
    }
    void discardQueuedMetrics() override { ++discards; }
    void recordUpdateChannelChange(const QString &channel) override { channelChanges.push_back(channel); }
    std::vector<RecordedEvent> events;
    std::vector<std::pair<QString, QString>> metrics;
    int discards = 0;
    std::vector<QString> channelChanges;
};

// A settings object over an in-memory store, with its reports and telemetry recorded.
class SettingsHarness {
public:
    explicit SettingsHarness(DistributionSource distribution = DistributionSource::directDistribution,
        SettingsEnvironment::StartupLoad startupLoad = SettingsEnvironment::StartupLoad::deferred)
        : defaults(std::make_shared<FakeUserDefaults>())
        , telemetry(std::make_shared<RecordingTelemetry>())
        , loginItems(std::make_shared<FakeLoginItemService>())
    {
        environment.loginItems = loginItems;
        environment.showToast = [this](const QString &title, const QString &) { toasts.push_back(title); };
        environment.recordDiagnosticsEvent = [this](const QString &name, const QJsonObject &fields) {
            diagnosticsEvents.push_back({name, fields});
        };
        environment.distribution = distribution;
        environment.telemetry = telemetry;
        environment.errorSink = [this](const TrackedError &error, const char *function) {
            errors.push_back({error, QString::fromLatin1(function)});
        };
        environment.applicationVersion = QStringLiteral("9.9.9");
        environment.startupLoad = startupLoad;
    }

    // Builds the settings object and runs its start-up load.
    SettingsManager &start()
    {
        manager = std::make_unique<SettingsManager>(defaults, environment);
        manager->completeStartup();
        defaults->clearWrites();
        return *manager;
    }

    std::vector<FakeUserDefaults::Write> writesTo(SettingsKey key) const
    {
        return defaults->writesTo(SettingsKeys::rawValue(key));
    }
    std::optional<UserDefaults::Value> stored(SettingsKey key) const
    {
        return defaults->object(SettingsKeys::rawValue(key));
    }
    void seed(SettingsKey key, const UserDefaults::Value &value)
    {
        defaults->seed(SettingsKeys::rawValue(key), value);
    }
    std::vector<QString> errorCodes() const
    {
        std::vector<QString> codes;
        for (const auto &recorded : errors)
            codes.push_back(recorded.error.code);
        return codes;
    }

    std::shared_ptr<FakeUserDefaults> defaults;
    std::shared_ptr<RecordingTelemetry> telemetry;
    std::shared_ptr<FakeLoginItemService> loginItems;
    std::vector<QString> toasts;
    std::vector<std::pair<QString, QJsonObject>> diagnosticsEvents;
    SettingsEnvironment environment;
    std::vector<RecordedError> errors;
    std::unique_ptr<SettingsManager> manager;
};

inline Hotkey hotkey(std::initializer_list<HotkeyPart> parts)
{
    return Hotkey(QList<HotkeyPart>(parts));
}

inline HotkeyPart mod(HotkeyModifierKind kind, HotkeyModifierSide side = HotkeyModifierSide::any)
{
    return HotkeyPart::modifier(kind, side);
}

inline HotkeyPart key(quint16 code)
{
    return HotkeyPart::keyCode(code);
}

} // namespace murmelo::testing

// Readable failure output for the value types used in assertions.
inline std::ostream &operator<<(std::ostream &os, const QString &value)
{
    return os << '"' << value.toStdString() << '"';
}

namespace murmelo {
inline void PrintTo(const Hotkey &value, std::ostream *os)
{
    *os << value.toJsonData().toStdString();
}
} // namespace murmelo
