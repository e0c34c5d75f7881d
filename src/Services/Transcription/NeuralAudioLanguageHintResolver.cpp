#include "Services/Transcription/NeuralAudioLanguageHintResolver.h"

#include "Settings/SettingsManager.h"

namespace murmelo::NeuralAudioLanguageHintResolver {

std::optional<QString> languageHint(
    const std::optional<QString> &secondaryLanguageCode, const std::optional<QString> &forcedLanguageCode)
{
    if (secondaryLanguageCode && !secondaryLanguageCode->trimmed().isEmpty())
        return std::nullopt;
    if (!forcedLanguageCode)
        return std::nullopt;
    const QString forced = forcedLanguageCode->trimmed();
    if (forced.isEmpty())
        return std::nullopt;
    return forced;
}

std::optional<QString> languageHint(const SettingsManager &settings)
{
    return languageHint(
        settings.onboardingSecondaryLanguageCode(), settings.whisperRuntimeForcedLanguageCode());
}

} // namespace murmelo::NeuralAudioLanguageHintResolver
