#pragma once

#include "Settings/DictionaryVocabularyEntry.h"

#include <QList>
#include <QStringList>

namespace murmelo {

class SettingsManager;

// The custom dictionary as transcription uses it: empty while switched off.
namespace ActiveDictionary {
QList<DictionaryVocabularyEntry> entries(const SettingsManager &settings);
QStringList terms(const SettingsManager &settings);
} // namespace ActiveDictionary

} // namespace murmelo
