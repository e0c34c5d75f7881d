#include "Settings/DictionarySettings.h"

#include "Settings/DictionaryVocabulary.h"
#include "Settings/SettingsAssignment.h"

namespace murmelo {

DictionarySettings::DictionarySettings(SettingsState &state)
    : m_state(state)
{
    state.dictionaryTerms.setObserver([&state](const QStringList &previous) {
        const QStringList current = state.dictionaryTerms.value();
        const QStringList canonical = DictionaryVocabulary::normalizedDictionaryTerms(current);
        if (canonical != current) {
            assignSetting<SettingId::dictionaryTerms>(state, canonical);
            return;
        }
        if (current != previous)
            state.persistence.persistStringArray(current, SettingsKey::dictionaryTerms);
    });
}

void DictionarySettings::load()
{
    SettingsState &s = m_state;
    const auto stored = s.persistence.loadStringArray(SettingsKey::dictionaryTerms);
    const QStringList canonical
        = DictionaryVocabulary::normalizedDictionaryTerms(stored.value_or(QStringList()));
    if (stored != canonical)
        s.persistence.persistStringArray(canonical, SettingsKey::dictionaryTerms);
    assignSetting<SettingId::dictionaryTerms>(s, canonical);

    const bool present = s.persistence.contains(SettingsKey::dictionaryEnabled);
    const bool storedEnabled = s.persistence.loadBool(SettingsKey::dictionaryEnabled, false);
    const bool enabled = !canonical.isEmpty() && (present ? storedEnabled : true);
    if (!present || storedEnabled != enabled)
        s.persistence.persistBool(enabled, SettingsKey::dictionaryEnabled);
    assignSetting<SettingId::dictionaryEnabled>(s, enabled);

    loadSetting<SettingId::automaticDictionaryLearningEnabled>(s, WriteBack::kept);
}

} // namespace murmelo
