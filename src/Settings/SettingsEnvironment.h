#pragma once

#include "Settings/DistributionSource.h"
#include "Settings/SettingsFailure.h"
#include "Settings/SettingsTelemetry.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace murmelo {

// What the settings object takes from its surroundings. The defaults are those of
// the running application; tests replace them.
struct SettingsEnvironment {
    enum class StartupLoad {
        immediate, // the constructor runs the whole start-up load
        deferred, // the owner calls completeStartup() (tests that watch the bootstrap)
    };

    DistributionSource distribution = DistributionSource::directDistribution;
    std::shared_ptr<SettingsTelemetry> telemetry;
    // Empty: the error reporter.
    SettingsErrorSink errorSink;
    // Empty: this build's version.
    QString applicationVersion;
    StartupLoad startupLoad = StartupLoad::immediate;
    // The transport category ("bluetooth", "builtin", "usb", "aggregate", "other") of
    // the input device with the given id, or of the default device when the id is none
    // or not listed; "unknown" without a device. Empty: always "unknown".
    std::function<QString(const std::optional<QString> &deviceID)> inputDeviceCategory;
    // The Whisper catalogue and installer. Empty: every stored model id counts as known
    // and the stored installed list is kept.
    std::function<bool(const QString &modelID)> whisperModelKnown;
    std::function<std::set<QString>()> installedWhisperModelIDs;
};

} // namespace murmelo
