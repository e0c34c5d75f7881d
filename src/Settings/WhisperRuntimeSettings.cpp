#include "Settings/WhisperRuntimeSettings.h"

#include "Settings/SettingsDefaults.h"
#include "Settings/SettingsGroupSupport.h"

namespace murmelo {

namespace {

using namespace SettingsGroupSupport;

QStringList trimmedMembers(const StringSet &ids)
{
    QStringList list;
    for (const QString &id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !list.contains(trimmed))
            list.append(trimmed);
    }
    return list;
}

QString reportedID(const QString &id)
{
    return sanitizedAnalyticsString(id, QStringLiteral("unknown"), 96);
}

} // namespace

WhisperRuntimeSettings::WhisperRuntimeSettings(SettingsState &state)
    : m_state(state)
{
    state.whisperRuntimeForcedLanguageCode.setObserver([&state](const OptionalText &previous) {
        const OptionalText current = state.whisperRuntimeForcedLanguageCode.value();
        const OptionalText normal = trimmedNonEmpty(current);
        if (normal != current) {
            assignSetting<SettingId::whisperRuntimeForcedLanguageCode>(state, normal);
            return;
        }
        if (current != previous)
            state.persistence.persistString(current, SettingsKey::whisperRuntimeForcedLanguageCode);
    });
    state.whisperRuntimeInstalledModelIDs.setObserver([&state](const StringSet &previous) {
        if (state.whisperRuntimeInstalledModelIDs.value() != previous)
            state.persistence.persistStringArray(
                trimmedMembers(state.whisperRuntimeInstalledModelIDs.value()),
                SettingsKey::whisperRuntimeInstalledModelIDs);
    });
}

void WhisperRuntimeSettings::loadModelAndLanguage()
{
    SettingsState &s = m_state;
    const OptionalText stored = s.persistence.loadString(SettingsKey::whisperRuntimeActiveModelID);
    const bool known = stored && (!s.whisperModelKnown || s.whisperModelKnown(*stored));
    const QString resolved = known ? *stored : SettingsDefaults::defaultWhisperModelID();
    if (stored && *stored != resolved) {
        SettingsFailure failure;
        failure.code = QStringLiteral("legacy_whisperruntime_model_id_detected");
        failure.message = QStringLiteral("Retired WhisperRuntime model identifier detected in settings.");
        failure.operation = QStringLiteral("load_all_settings");
        failure.severity = TrackedError::Severity::warning;
        failure.retryable = false;
        failure.properties.insert(QStringLiteral("stored_model_id"), reportedID(*stored));
        failure.properties.insert(QStringLiteral("resolved_model_id"), reportedID(resolved));
        failure.function = "loadAllSettings()";
        s.persistence.reportSettingsFailure(failure);
    }
    if (stored != resolved)
        s.persistence.persistString(resolved, SettingsKey::whisperRuntimeActiveModelID);
    assignSetting<SettingId::whisperRuntimeActiveModelID>(s, resolved);

    const OptionalText storedLanguage
        = s.persistence.loadString(SettingsKey::whisperRuntimeForcedLanguageCode);
    const OptionalText language = trimmedNonEmpty(storedLanguage);
    if (storedLanguage != language)
        s.persistence.persistString(language, SettingsKey::whisperRuntimeForcedLanguageCode);
    assignSetting<SettingId::whisperRuntimeForcedLanguageCode>(s, language);
}

void WhisperRuntimeSettings::loadInstalledModels()
{
    SettingsState &s = m_state;
    const auto stored = s.persistence.loadStringArray(SettingsKey::whisperRuntimeInstalledModelIDs);
    const QStringList storedList = stored.value_or(QStringList());
    const StringSet installed = s.installedWhisperModelIDs ? s.installedWhisperModelIDs()
                                                           : StringSet(storedList.begin(), storedList.end());
    assignSetting<SettingId::whisperRuntimeInstalledModelIDs>(s, installed);
    const QStringList list(installed.begin(), installed.end());
    if (s.persistence.loadStringArray(SettingsKey::whisperRuntimeInstalledModelIDs) != list)
        s.persistence.persistStringArray(list, SettingsKey::whisperRuntimeInstalledModelIDs);
}

} // namespace murmelo
