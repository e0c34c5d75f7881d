#include "Services/Transcription/ActiveDictionary.h"

#include "Settings/DictionaryVocabulary.h"
#include "Settings/SettingsManager.h"

namespace murmelo::ActiveDictionary {

QList<DictionaryVocabularyEntry> entries(const SettingsManager &settings)
{
    return DictionaryVocabulary::activeDictionaryVocabularyEntries(
        DictionaryVocabulary::dictionaryVocabularyEntries(settings.dictionaryTerms()),
        settings.dictionaryEnabled());
}

QStringList terms(const SettingsManager &settings)
{
    return DictionaryVocabulary::activeDictionaryVocabularyTerms(
        DictionaryVocabulary::dictionaryVocabularyEntries(settings.dictionaryTerms()),
        settings.dictionaryEnabled());
}

} // namespace murmelo::ActiveDictionary
