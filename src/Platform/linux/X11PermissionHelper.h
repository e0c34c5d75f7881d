#pragma once

#include "Platform/MicrophoneAccess.h"
#include "Platform/PermissionHelper.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace murmelo {

// Capability checks over the X11 display of the session: each check opens a short
// connection and asks the server again.
class X11PermissionHelper final : public PermissionHelper {
public:
    // `display` absent: no X11 (no DISPLAY, or a Wayland session).
    X11PermissionHelper(std::optional<QString> display, std::shared_ptr<MicrophoneAccess> microphone);

    static std::optional<QString> sessionDisplay(const QProcessEnvironment &environment);

    bool isAccessibilityTrusted() override;
    bool hasPostEventAccess() override;
    bool isMicrophoneAuthorized() override;
    bool hasScreenRecordingPermission() override;
    bool openPrivacySettings(PrivacyPane pane) override;

private:
    bool hasInputExtensions();

    const std::optional<QString> m_display;
    const std::shared_ptr<MicrophoneAccess> m_microphone;
};

} // namespace murmelo
