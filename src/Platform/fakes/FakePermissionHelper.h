#pragma once

#include "Platform/PermissionHelper.h"

#include <atomic>

namespace murmelo {

// Capabilities as a test sets them; everything granted until told otherwise.
class FakePermissionHelper final : public PermissionHelper {
public:
    void setAccessibilityTrusted(bool trusted) { m_accessibility = trusted; }
    void setPostEventAccess(bool granted) { m_postEvents = granted; }
    void setMicrophoneAuthorized(bool granted) { m_microphone = granted; }
    void setScreenRecording(bool granted) { m_screen = granted; }
    void setOpensSettings(bool opens) { m_opens = opens; }

    int accessibilityChecks() const { return m_accessibilityChecks.load(); }
    int openedPanes() const { return m_openedPanes.load(); }

    bool isAccessibilityTrusted() override
    {
        ++m_accessibilityChecks;
        return m_accessibility.load();
    }
    bool hasPostEventAccess() override { return m_postEvents.load(); }
    bool isMicrophoneAuthorized() override { return m_microphone.load(); }
    bool hasScreenRecordingPermission() override { return m_screen.load(); }
    bool openPrivacySettings(PrivacyPane) override
    {
        ++m_openedPanes;
        return m_opens.load();
    }

private:
    std::atomic<bool> m_accessibility {true};
    std::atomic<bool> m_postEvents {true};
    std::atomic<bool> m_microphone {true};
    std::atomic<bool> m_screen {true};
    std::atomic<bool> m_opens {false};
    std::atomic<int> m_accessibilityChecks {0};
    std::atomic<int> m_openedPanes {0};
};

} // namespace murmelo
