#include "Input/HotkeyCaptureHandler.h"

#include "Input/HotkeyPrompt.h"
#include "Input/HotkeyValidator.h"
#include "Platform/PermissionHelper.h"
#include "Settings/DistributionPolicy.h"
#include "Settings/SettingsManager.h"

namespace murmelo {

HotkeyCaptureHandler::HotkeyCaptureHandler(
    SettingsManager &settings, HotkeyPrompt &prompt, std::shared_ptr<PermissionHelper> permissions)
    : m_settings(settings)
    , m_prompt(prompt)
    , m_permissions(std::move(permissions))
{
}

HotkeyCommitOutcome HotkeyCaptureHandler::commitRecordingHotkey(const Hotkey &hotkey)
{
    return commit(hotkey, Role::hold);
}

HotkeyCommitOutcome HotkeyCaptureHandler::commitToggleRecordingHotkey(const Hotkey &hotkey)
{
    return commit(hotkey, Role::toggle);
}

HotkeyCommitOutcome HotkeyCaptureHandler::commit(const Hotkey &hotkey, Role role)
{
    const DistributionPolicy policy = DistributionPolicy::policy(m_settings.distribution());
    const bool hold = role == Role::hold;
    const Hotkey &ownDefault = hold ? policy.defaultHoldHotkey : policy.defaultToggleHotkey;
    const Hotkey &otherDefault = hold ? policy.defaultToggleHotkey : policy.defaultHoldHotkey;
    const Hotkey &other = hold ? m_settings.toggleRecordingHotkey() : m_settings.recordingHotkey();

    const HotkeyValidationResult validation = HotkeyValidator::validate(hotkey, policy);
    if (validation.kind == HotkeyValidationResult::Kind::error) {
        m_prompt.showNotSupported(validation.message);
        return HotkeyCommitOutcome::rejected();
    }
    if (validation.kind == HotkeyValidationResult::Kind::warning
        && !m_prompt.confirmConflict(hotkey, ownDefault, validation.message)) {
        if (hold)
            m_settings.setRecordingHotkey(ownDefault);
        else
            m_settings.setToggleRecordingHotkey(ownDefault);
        return HotkeyCommitOutcome::rejected();
    }
    // The toggle shortcut exists only in split mode, so it is always kept apart.
    const bool split = hold ? m_settings.splitRecordingHotkeys() : true;
    if (!passesSplitDistinctness(hotkey, other, split, ownDefault, otherDefault))
        return HotkeyCommitOutcome::rejected();
    return store(hotkey, role);
}

Hotkey HotkeyCaptureHandler::effectiveHotkey(const Hotkey &hotkey, const Hotkey &fallback)
{
    return SettingsManager::normalizedRecordingHotkey(hotkey, fallback);
}

bool HotkeyCaptureHandler::passesSplitDistinctness(const Hotkey &hotkey, const Hotkey &other,
    bool splitEnabled, const Hotkey &defaultHotkey, const Hotkey &otherDefaultHotkey)
{
    if (!splitEnabled || effectiveHotkey(hotkey, defaultHotkey) != effectiveHotkey(other, otherDefaultHotkey))
        return true;
    m_prompt.showNotSupported(
        QStringLiteral("Hold and toggle shortcuts must be different when split hotkeys are enabled."));
    return false;
}

HotkeyCommitOutcome HotkeyCaptureHandler::storeRecordingHotkey(const Hotkey &hotkey)
{
    return store(hotkey, Role::hold);
}

HotkeyCommitOutcome HotkeyCaptureHandler::storeToggleRecordingHotkey(const Hotkey &hotkey)
{
    return store(hotkey, Role::toggle);
}

HotkeyCommitOutcome HotkeyCaptureHandler::store(const Hotkey &hotkey, Role role)
{
    // Modifier-only shortcuts are watched through raw input events, which need the
    // input permission; the caller asks for it and commits again.
    if (hotkey.isModifierOnly() && !m_permissions->isAccessibilityTrusted())
        return HotkeyCommitOutcome::needsAccessibility(hotkey);
    if (role == Role::hold)
        m_settings.setRecordingHotkey(hotkey);
    else
        m_settings.setToggleRecordingHotkey(hotkey);
    return HotkeyCommitOutcome::committed();
}

} // namespace murmelo
