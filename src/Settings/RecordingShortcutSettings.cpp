#include "Settings/RecordingShortcutSettings.h"

#include "Settings/SettingsAssignment.h"
#include "Settings/SettingsCodedValues.h"
#include "Support/Logger.h"

namespace murmelo {

namespace {

constexpr SettingsKey preferencesKey = SettingsKey::recordingShortcutPreferences;
constexpr SettingsKey toggleKey = SettingsKey::toggleRecordingShortcut;
constexpr SettingsKey mouseKey = SettingsKey::recordingMouseShortcut;

SettingsCodedValues::Failure shortcutFailure(
    const char *code, const char *message, const char *operation, const char *function)
{
    return {QString::fromLatin1(code), QString::fromLatin1(message), QString::fromLatin1(operation), {},
        function};
}

SettingsCodedValues::Failure withKey(SettingsCodedValues::Failure failure, SettingsKey key)
{
    failure.properties.insert(QStringLiteral("key"),
        sanitizedAnalyticsString(SettingsKeys::rawValue(key), QStringLiteral("unknown"), 64));
    return failure;
}

Hotkey anySide(std::initializer_list<HotkeyModifierKind> modifiers, quint16 keyCode)
{
    QList<HotkeyPart> parts;
    for (const HotkeyModifierKind kind : modifiers)
        parts.append(HotkeyPart::modifier(kind));
    parts.append(HotkeyPart::keyCode(keyCode));
    return Hotkey(parts);
}

constexpr quint16 spaceKeyCode = 49;
constexpr quint16 dKeyCode = 2;

bool isRetiredAppStoreHoldShortcut(const Hotkey &hotkey)
{
    using K = HotkeyModifierKind;
    return hotkey == anySide({K::option}, spaceKeyCode)
        || hotkey == anySide({K::control, K::option}, dKeyCode);
}

bool isRetiredAppStoreToggleShortcut(const Hotkey &hotkey)
{
    using K = HotkeyModifierKind;
    return hotkey == anySide({K::option, K::shift}, spaceKeyCode)
        || hotkey == anySide({K::control, K::option, K::shift}, dKeyCode);
}

bool isPlainControl(const Hotkey &hotkey)
{
    const QList<HotkeyPart::Modifier> modifiers = hotkey.modifiers();
    return modifiers.size() == 1
        && modifiers.first() == HotkeyPart::Modifier {HotkeyModifierKind::control, HotkeyModifierSide::any};
}

} // namespace

RecordingShortcutSettings::RecordingShortcutSettings(SettingsState &state)
    : m_state(state)
{
    state.recordingHotkey.setObserver([this](const Hotkey &previous) { recordingHotkeyChanged(previous); });
    state.toggleRecordingHotkey.setObserver(
        [this](const Hotkey &previous) { toggleRecordingHotkeyChanged(previous); });
    state.splitRecordingHotkeys.setObserver([this](bool previous) {
        persistIfDue<SettingId::splitRecordingHotkeys>(m_state, previous);
        enforceDistinctSplitHotkeysIfNeeded(QStringLiteral("split_toggle_changed"));
    });
}

void RecordingShortcutSettings::recordingHotkeyChanged(const Hotkey &previous)
{
    const Hotkey current = m_state.recordingHotkey.value();
    const Hotkey normal = normalizedRecordingHotkey(current, m_state.defaultHoldHotkey());
    if (normal != current) {
        assignSetting<SettingId::recordingHotkey>(m_state, normal);
        return;
    }
    if (current != previous) {
        persistRecordingHotkey(current);
        trackHotkeyChange(current, "recording_combined", m_state.defaultHoldHotkey());
    }
    enforceDistinctSplitHotkeysIfNeeded(QStringLiteral("recording_hotkey_updated"));
}

void RecordingShortcutSettings::toggleRecordingHotkeyChanged(const Hotkey &previous)
{
    const Hotkey current = m_state.toggleRecordingHotkey.value();
    const Hotkey normal = normalizedRecordingHotkey(current, m_state.defaultToggleHotkey());
    if (normal != current) {
        assignSetting<SettingId::toggleRecordingHotkey>(m_state, normal);
        return;
    }
    if (current != previous) {
        persistToggleRecordingHotkey(current);
        trackHotkeyChange(current, "recording_toggle", m_state.defaultToggleHotkey());
    }
    enforceDistinctSplitHotkeysIfNeeded(QStringLiteral("toggle_hotkey_updated"));
}

void RecordingShortcutSettings::trackHotkeyChange(
    const Hotkey &hotkey, const char *hotkeyType, const Hotkey &defaultHotkey)
{
    if (!m_state.analyticsReady || !m_state.telemetry)
        return;
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("hotkey_type"),
        sanitizedAnalyticsString(QString::fromLatin1(hotkeyType), QStringLiteral("unknown"), 64));
    properties.insert(QStringLiteral("modifier_keys_count"), qint64(hotkey.modifiers().size()));
    properties.insert(QStringLiteral("contains_key_code"), hotkey.keyCode().has_value());
    properties.insert(QStringLiteral("is_default"), hotkey == defaultHotkey);
    m_state.telemetry->trackEventWhenOptedIn(QStringLiteral("hotkey_changed"), properties);
}

void RecordingShortcutSettings::persistRecordingHotkey(const Hotkey &hotkey)
{
    const Hotkey candidate = normalizedRecordingHotkey(hotkey, m_state.defaultHoldHotkey());
    if (candidate == m_state.recordingShortcutPreferences.shortcut())
        return;
    // A failed save keeps the previous record, so the next change is compared with
    // what really reached storage.
    if (const auto saved = setRecordingShortcutPreferences(m_state, RecordingShortcutPreferences(candidate)))
        m_state.recordingShortcutPreferences = *saved;
}

void RecordingShortcutSettings::persistToggleRecordingHotkey(const Hotkey &hotkey)
{
    setHotkey(m_state, normalizedRecordingHotkey(hotkey, m_state.defaultToggleHotkey()), toggleKey);
}

void RecordingShortcutSettings::enforceDistinctSplitHotkeysIfNeeded(const QString &reason)
{
    if (!m_state.splitRecordingHotkeys.value() || m_state.isEnforcingSplitHotkeyConstraints)
        return;
    const Hotkey defaultHold = m_state.defaultHoldHotkey();
    const Hotkey defaultToggle = m_state.defaultToggleHotkey();

    // Control on either side would also fire for the hold shortcut's Control.
    if (isPlainControl(m_state.toggleRecordingHotkey.value())) {
        m_state.isEnforcingSplitHotkeyConstraints = true;
        assignSetting<SettingId::toggleRecordingHotkey>(m_state, defaultToggle);
        m_state.isEnforcingSplitHotkeyConstraints = false;
    }

    const Hotkey hold = normalizedRecordingHotkey(m_state.recordingHotkey.value(), defaultHold);
    const Hotkey toggle = normalizedRecordingHotkey(m_state.toggleRecordingHotkey.value(), defaultToggle);
    if (hold != toggle)
        return;

    m_state.isEnforcingSplitHotkeyConstraints = true;
    Logger::debug(QStringLiteral("Resolving duplicate hold/toggle shortcuts for split mode (reason=") + reason
            + QLatin1Char(')'),
        LogCategory::settings);
    for (const Hotkey &candidate : {defaultToggle, defaultHold}) {
        if (normalizedRecordingHotkey(candidate, defaultToggle) != hold) {
            assignSetting<SettingId::toggleRecordingHotkey>(m_state, candidate);
            m_state.isEnforcingSplitHotkeyConstraints = false;
            return;
        }
    }
    SettingsFailure failure;
    failure.code = QStringLiteral("split_hotkey_resolution_failed");
    failure.message = QStringLiteral("Unable to derive a distinct toggle shortcut; disabling split mode");
    failure.operation = QStringLiteral("resolve_split_hotkeys");
    failure.retryable = false;
    failure.function = "enforceDistinctSplitHotkeysIfNeeded(reason:)";
    m_state.persistence.reportSettingsFailure(failure);
    assignSetting<SettingId::splitRecordingHotkeys>(m_state, false);
    m_state.isEnforcingSplitHotkeyConstraints = false;
}

void RecordingShortcutSettings::beginHotkeyCapture()
{
    ++m_state.hotkeyCaptureDepth;
    if (!m_state.isHotkeyCaptureActive.value())
        assignSetting<SettingId::isHotkeyCaptureActive>(m_state, true);
}

void RecordingShortcutSettings::endHotkeyCapture()
{
    if (m_state.hotkeyCaptureDepth <= 0) {
        m_state.hotkeyCaptureDepth = 0;
        assignSetting<SettingId::isHotkeyCaptureActive>(m_state, false);
        return;
    }
    --m_state.hotkeyCaptureDepth;
    if (m_state.hotkeyCaptureDepth == 0)
        assignSetting<SettingId::isHotkeyCaptureActive>(m_state, false);
}

void RecordingShortcutSettings::load()
{
    // The hold shortcut: saved again when nothing (readable) was stored.
    RecordingShortcutPreferences preferences = loadRecordingShortcutPreferences(m_state);
    if (!m_state.persistence.store().data(SettingsKeys::rawValue(preferencesKey))) {
        if (const auto saved = setRecordingShortcutPreferences(m_state, preferences))
            preferences = *saved;
    }
    m_state.recordingShortcutPreferences = preferences;
    assignSetting<SettingId::recordingHotkey>(m_state, preferences.shortcut());

    assignSetting<SettingId::recordingMouseShortcut>(m_state, getRecordingMouseShortcut(m_state));

    assignSetting<SettingId::splitRecordingHotkeys>(
        m_state, m_state.persistence.loadBool(SettingsKey::splitRecordingShortcutsEnabled, false));
    assignSetting<SettingId::toggleRecordingRequiresDoubleTap>(
        m_state, m_state.persistence.loadBool(SettingsKey::toggleRecordingRequiresDoubleTap, false));

    const Hotkey defaultToggle = m_state.defaultToggleHotkey();
    const std::optional<Hotkey> storedToggle = getHotkey(m_state, toggleKey);
    Hotkey toggle = storedToggle ? Hotkey(storedToggle->parts()) : defaultToggle;
    toggle = migrateRetiredAppStoreToggleShortcut(m_state, toggle);
    assignSetting<SettingId::toggleRecordingHotkey>(
        m_state, normalizedRecordingHotkey(toggle, defaultToggle));

    const auto behaviorText = m_state.persistence.loadString(SettingsKey::recordingShortcutBehavior);
    if (!behaviorText)
        m_state.persistence.persistString(
            enumToString(RecordingShortcutBehavior::both), SettingsKey::recordingShortcutBehavior);
    const auto behavior
        = behaviorText ? enumFromString<RecordingShortcutBehavior>(*behaviorText) : std::nullopt;
    assignSetting<SettingId::recordingShortcutBehavior>(
        m_state, behavior.value_or(RecordingShortcutBehavior::both));
}

std::optional<RecordingShortcutPreferences> RecordingShortcutSettings::setRecordingShortcutPreferences(
    SettingsState &state, const RecordingShortcutPreferences &preferences)
{
    SettingsCodedValues::saveData(state, preferencesKey, preferences.toJsonData(),
        shortcutFailure("recording_shortcut_save_failed", "Failed to persist recording shortcut preferences",
            "save_recording_shortcut_preferences", "setRecordingShortcutPreferences(_:)"),
        QStringLiteral("Recording shortcut saved"));
    return preferences;
}

RecordingShortcutPreferences RecordingShortcutSettings::loadRecordingShortcutPreferences(SettingsState &state)
{
    const auto decoded = SettingsCodedValues::loadData<RecordingShortcutPreferences>(state, preferencesKey,
        RecordingShortcutPreferences::fromJsonData,
        shortcutFailure("recording_shortcut_load_failed", "Failed to load recording shortcut preferences",
            "load_recording_shortcut_preferences", "loadRecordingShortcutPreferences()"),
        SettingsCodedValues::Notice::recordingShortcut);
    if (!decoded)
        return RecordingShortcutPreferences(state.defaultHoldHotkey());
    return migrateRetiredAppStoreHoldShortcut(state, *decoded);
}

void RecordingShortcutSettings::setRecordingMouseShortcut(
    SettingsState &state, const OptionalMouseShortcut &shortcut)
{
    if (state.isLoadingSettings)
        return;
    if (!shortcut) {
        state.persistence.remove(mouseKey);
        return;
    }
    SettingsCodedValues::saveData(state, mouseKey, shortcut->toJsonData(),
        shortcutFailure("recording_mouse_shortcut_save_failed", "Failed to persist recording mouse shortcut",
            "save_recording_mouse_shortcut", "setRecordingMouseShortcut(_:)"));
}

OptionalMouseShortcut RecordingShortcutSettings::getRecordingMouseShortcut(SettingsState &state)
{
    return SettingsCodedValues::loadData<RecordingMouseShortcut>(state, mouseKey,
        RecordingMouseShortcut::fromJsonData,
        shortcutFailure("recording_mouse_shortcut_load_failed", "Failed to load recording mouse shortcut",
            "load_recording_mouse_shortcut", "getRecordingMouseShortcut()"),
        SettingsCodedValues::Notice::recordingShortcut);
}

void RecordingShortcutSettings::setHotkey(SettingsState &state, const Hotkey &hotkey, SettingsKey key)
{
    SettingsCodedValues::saveData(state, key, hotkey.toJsonData(),
        withKey(shortcutFailure(
                    "hotkey_save_failed", "Failed to save hotkey", "save_hotkey", "setHotkey(_:forKey:)"),
            key));
}

std::optional<Hotkey> RecordingShortcutSettings::getHotkey(SettingsState &state, SettingsKey key)
{
    return SettingsCodedValues::loadData<Hotkey>(state, key, Hotkey::fromJsonData,
        withKey(shortcutFailure(
                    "hotkey_load_failed", "Failed to load hotkey", "load_hotkey", "getHotkey(forKey:)"),
            key),
        SettingsCodedValues::Notice::recordingShortcut);
}

RecordingShortcutPreferences RecordingShortcutSettings::migrateRetiredAppStoreHoldShortcut(
    SettingsState &state, const RecordingShortcutPreferences &loaded)
{
    if (state.distribution != DistributionSource::appStore
        || !isRetiredAppStoreHoldShortcut(loaded.shortcut()))
        return loaded;
    const RecordingShortcutPreferences replacement(normalizedRecordingHotkey(state.defaultHoldHotkey()));
    return setRecordingShortcutPreferences(state, replacement).value_or(replacement);
}

Hotkey RecordingShortcutSettings::migrateRetiredAppStoreToggleShortcut(
    SettingsState &state, const Hotkey &loaded)
{
    if (state.distribution != DistributionSource::appStore || !isRetiredAppStoreToggleShortcut(loaded))
        return loaded;
    const Hotkey replacement = state.defaultToggleHotkey();
    setHotkey(state, replacement, toggleKey);
    return replacement;
}

// Codecs of the shortcut settings.

std::vector<SettingsKey> RecordingHotkeyValue::keys()
{
    return {preferencesKey};
}
void RecordingHotkeyValue::persist(SettingsState &state, const Type &value)
{
    RecordingShortcutSettings::setRecordingShortcutPreferences(state, RecordingShortcutPreferences(value));
}
Loaded<RecordingHotkeyValue::Type> RecordingHotkeyValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(preferencesKey);
    return {present, RecordingShortcutSettings::loadRecordingShortcutPreferences(state).shortcut(), true};
}

std::vector<SettingsKey> ToggleHotkeyValue::keys()
{
    return {toggleKey};
}
void ToggleHotkeyValue::persist(SettingsState &state, const Type &value)
{
    RecordingShortcutSettings::setHotkey(state, value, toggleKey);
}
Loaded<ToggleHotkeyValue::Type> ToggleHotkeyValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(toggleKey);
    return {present, RecordingShortcutSettings::getHotkey(state, toggleKey), true};
}

std::vector<SettingsKey> MouseShortcutValue::keys()
{
    return {mouseKey};
}
void MouseShortcutValue::persist(SettingsState &state, const Type &value)
{
    RecordingShortcutSettings::setRecordingMouseShortcut(state, value);
}
Loaded<MouseShortcutValue::Type> MouseShortcutValue::load(SettingsState &state)
{
    Loaded<Type> loaded;
    loaded.present = state.persistence.contains(mouseKey);
    loaded.value.emplace(RecordingShortcutSettings::getRecordingMouseShortcut(state));
    loaded.canonical = true;
    return loaded;
}

} // namespace murmelo
