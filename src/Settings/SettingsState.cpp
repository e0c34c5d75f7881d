#include "Settings/SettingsState.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"

namespace murmelo {

namespace {

SettingsErrorSink errorSinkFor(const SettingsEnvironment &environment)
{
    if (environment.errorSink)
        return environment.errorSink;
    return [](const TrackedError &error, const char *function) {
        ErrorReporter::report(error, std::nullopt, ReportLogging::log, function);
    };
}

} // namespace

SettingsState::SettingsState(std::shared_ptr<UserDefaults> defaults_, const SettingsEnvironment &environment)
    : defaults(std::move(defaults_))
    , persistence(SettingsStore(defaults,
                      [this] {
                          if (didWriteStore)
                              didWriteStore();
                      }),
          errorSinkFor(environment))
    , distribution(environment.distribution)
    , telemetry(environment.telemetry)
    , inputDeviceCategory(environment.inputDeviceCategory)
    , whisperModelKnown(environment.whisperModelKnown)
    , installedWhisperModelIDs(environment.installedWhisperModelIDs)
{
}

const SettingsPersistence &settingsPersistence(const SettingsState &state)
{
    return state.persistence;
}

} // namespace murmelo
