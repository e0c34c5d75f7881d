#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace murmelo {

// Whether this session may record the microphone. Linux has no per-application
// grant: recording is possible when the sound server answers or the system has an
// ALSA capture device, so that is what "authorised" means here.
class MicrophoneAccess {
public:
    enum class AuthorizationStatus { notDetermined, denied, authorized };

    virtual ~MicrophoneAccess() = default;

    // Where a question is still open; Linux never has one, so the default follows
    // isAuthorized().
    virtual AuthorizationStatus authorizationStatus()
    {
        return isAuthorized() ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    }

    // Never asks the user and never fails. May block briefly; call off the GUI thread
    // where that matters.
    virtual bool isAuthorized() = 0;
    // Asks where the system has a question to ask (never on Linux) and answers with
    // the outcome, resuming on the caller's thread.
    virtual QCoro::Task<bool> requestAccess() = 0;

    // The process-wide access check of this platform.
    static std::shared_ptr<MicrophoneAccess> system();
};

} // namespace murmelo
