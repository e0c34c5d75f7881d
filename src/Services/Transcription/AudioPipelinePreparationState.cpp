#include "Services/Transcription/AudioPipelinePreparationState.h"

#include "Settings/DictionaryVocabulary.h"

namespace murmelo {

QString dictionaryTermsText(bool enabled, const QStringList &terms)
{
    if (!enabled)
        return {};
    QStringList normalized;
    for (const DictionaryVocabularyEntry &entry : DictionaryVocabulary::dictionaryVocabularyEntries(terms))
        normalized.append(entry.term);
    return normalized.join(QLatin1Char('\n'));
}

} // namespace murmelo
