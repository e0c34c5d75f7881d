#pragma once

#include "Support/EnumStrings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace murmelo {

// The model used by the on-device speech engine.
enum class SpeechModelSelection { multilingualS, englishOnly, englishFast, japanese, chinese };

template <> struct EnumStrings<SpeechModelSelection> {
    static constexpr std::array entries {
        EnumEntry {SpeechModelSelection::multilingualS, "multilingual_s"},
        EnumEntry {SpeechModelSelection::englishOnly, "english_only"},
        EnumEntry {SpeechModelSelection::englishFast, "english_fast"},
        EnumEntry {SpeechModelSelection::japanese, "japanese"},
        EnumEntry {SpeechModelSelection::chinese, "chinese"},
    };
};

// The model's name on model cards, in the model settings and in messages.
QString displayName(SpeechModelSelection model);
// The model's identifier in analytics events and metrics (not a locale code).
QString languageCode(SpeechModelSelection model);
// Approximate download size in bytes, used until the real size is known.
std::optional<qint64> estimatedDownloadBytes(SpeechModelSelection model);
// Badge texts on the model's card, in order.
QStringList tagLabels(SpeechModelSelection model);
bool isAdditionalLanguageChoice(SpeechModelSelection model);

namespace SpeechModelChoices {
const QList<SpeechModelSelection> &allChoices();
const QList<SpeechModelSelection> &standardChoices();
const QList<SpeechModelSelection> &additionalLanguageChoices();
// The standard choices, then the selected one when it is an additional-language
// choice, then every additional-language choice whose model files are present; each
// choice at most once.
QList<SpeechModelSelection> visibleChoices(
    SpeechModelSelection selected, const std::function<bool(SpeechModelSelection)> &isInstalled);
} // namespace SpeechModelChoices

} // namespace murmelo
