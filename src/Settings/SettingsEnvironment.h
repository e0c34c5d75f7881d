#pragma once

#include "Platform/LoginItemService.h"
#include "Settings/DistributionSource.h"
#include "Settings/SettingsFailure.h"
#include "Settings/SettingsTelemetry.h"

#include <QJsonObject>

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
    // The login-item record. Empty: the XDG autostart entry of this program.
    std::shared_ptr<LoginItemService> loginItems;
    // A short notice for the user (title, subtitle). Empty: logged only.
    std::function<void(const QString &title, const QString &subtitle)> showToast;
    // A diagnostics event (name, fields). Empty: logged only.
    std::function<void(const QString &name, const QJsonObject &fields)> recordDiagnosticsEvent;
    // Whether the main window is open, and how to show the application: with a taskbar
    // presence (true) or as a tray application only. Empty: closed, and nothing to do,
    // as on X11 where an application has no dock presence of its own.
    std::function<bool()> mainWindowOpen;
    std::function<void(bool regular)> setActivationPolicy;
};

} // namespace murmelo
