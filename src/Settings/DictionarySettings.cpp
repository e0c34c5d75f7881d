#include "Settings/DictionarySettings.h"

#include "Settings/DictionaryVocabulary.h"
#include "Settings/SettingsAssignment.h"

namespace murmelo {

DictionarySettings::DictionarySettings(SettingsState &state)
    : m_state(state)
{
    state.dictionaryEnabled.setObserver([this](bool previous) {
        m_derived.reset();
        persistIfDue<SettingId::dictionaryEnabled>(m_state, previous);
    });
    state.dictionaryTerms.setObserver([this, &state](const QStringList &previous) {
        m_derived.reset();
        const QStringList current = state.dictionaryTerms.value();
        // A list that shares its data with one just made canonical is that list: the
        // parse (the costly part of a large dictionary) is not repeated for it.
        const bool known
            = current.constData() == m_lastCanonical.constData() && current.size() == m_lastCanonical.size();
        const QStringList canonical
            = known ? current : DictionaryVocabulary::normalizedDictionaryTerms(current);
        m_lastCanonical = canonical;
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

const DictionarySettings::Derived &DictionarySettings::derived() const
{
    if (!m_derived) {
        Derived lists;
        lists.entries = DictionaryVocabulary::dictionaryVocabularyEntries(m_state.dictionaryTerms.value());
        const bool enabled = m_state.dictionaryEnabled.value();
        lists.activeEntries = DictionaryVocabulary::activeDictionaryVocabularyEntries(lists.entries, enabled);
        lists.activeTerms = DictionaryVocabulary::activeDictionaryVocabularyTerms(lists.entries, enabled);
        m_derived = std::move(lists);
    }
    return *m_derived;
}

const QList<DictionaryVocabularyEntry> &DictionarySettings::entries() const
{
    return derived().entries;
}

const QList<DictionaryVocabularyEntry> &DictionarySettings::activeEntries() const
{
    return derived().activeEntries;
}

const QStringList &DictionarySettings::activeTerms() const
{
    return derived().activeTerms;
}

} // namespace murmelo
