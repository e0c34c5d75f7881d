#pragma once

#include <QString>

#include <optional>

namespace murmelo {

class SettingsManager;

// Which language, if any, a local backend is told to expect: none while a second
// language is set; otherwise the chosen transcription language, trimmed.
namespace NeuralAudioLanguageHintResolver {
std::optional<QString> languageHint(
    const std::optional<QString> &secondaryLanguageCode, const std::optional<QString> &forcedLanguageCode);
std::optional<QString> languageHint(const SettingsManager &settings);
} // namespace NeuralAudioLanguageHintResolver

} // namespace murmelo
