#pragma once

#include "Settings/DictionaryVocabularyEntry.h"

#include <QStringList>

#include <optional>

namespace murmelo {

struct SettingsState;

// The rules of the dictionary settings: the stored lines always in canonical form (every
// entry kept, also beyond the vocabulary limit) and the switch that follows the list.
class DictionarySettings {
public:
    // Installs the change observer of the dictionary lines.
    explicit DictionarySettings(SettingsState &state);

    // The lines and the two switches of the start-up load, in order.
    void load();

    // The lists derived from the lines, parsed once per change of the lines or the switch.
    const QList<DictionaryVocabularyEntry> &entries() const;
    const QList<DictionaryVocabularyEntry> &activeEntries() const;
    const QStringList &activeTerms() const;

private:
    struct Derived {
        QList<DictionaryVocabularyEntry> entries;
        QList<DictionaryVocabularyEntry> activeEntries;
        QStringList activeTerms;
    };
    const Derived &derived() const;

    SettingsState &m_state;
    mutable std::optional<Derived> m_derived;
    QStringList m_lastCanonical;
};

} // namespace murmelo
