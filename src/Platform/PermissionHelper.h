#pragma once

#include "Platform/PrivacyPane.h"

#include <functional>
#include <memory>

namespace murmelo {

// The capability checks that stand for the system's privacy permissions. Every
// call asks afresh, so a session that gains or loses a capability is seen by the
// next call. Nothing here prompts, logs or fails: a missing capability is false.
//
// On Linux "trusted for accessibility" and "may post events" mean an X11 display
// with the XTest extension and XInput 2.1 (never on a Wayland session); the
// microphone is the session's microphone access; screen recording is an X11 display.
class PermissionHelper {
public:
    virtual ~PermissionHelper() = default;

    virtual bool isAccessibilityTrusted() = 0;
    bool hasAccessibilityPermission() { return isAccessibilityTrusted(); }
    virtual bool hasPostEventAccess() = 0;
    virtual bool isMicrophoneAuthorized() = 0;
    // Answers at once, on the caller's thread, before returning: Linux has no
    // question to ask the user.
    void requestMicrophoneAccess(const std::function<void(bool)> &completion)
    {
        completion(isMicrophoneAuthorized());
    }
    virtual bool hasScreenRecordingPermission() = 0;
    bool requestScreenRecordingPermission() { return hasScreenRecordingPermission(); }
    // Opens the desktop's settings for the pane where one exists; false otherwise.
    virtual bool openPrivacySettings(PrivacyPane pane) = 0;
    bool openAccessibilitySettings() { return openPrivacySettings(PrivacyPane::accessibility); }

    // The checks of this session.
    static std::shared_ptr<PermissionHelper> system();
};

} // namespace murmelo
