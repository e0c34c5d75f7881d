#pragma once

#include "Settings/DistributionSource.h"
#include "Settings/SettingsFailure.h"
#include "Settings/SettingsTelemetry.h"

#include <memory>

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
};

} // namespace murmelo
