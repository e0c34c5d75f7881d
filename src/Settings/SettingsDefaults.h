#pragma once

#include <QString>
#include <QStringList>

namespace murmelo {

// Built-in defaults of the settings, fixed for the life of the process.
namespace SettingsDefaults {
// The current settings baseline.
QString settingsBaselineVersion();
// Initial value and fallback of the onboarding primary language.
QString defaultLanguageCode();
// The default model of the Whisper catalogue.
QString defaultWhisperModelID();
// The local rewrite models offered by default: the catalogue's default model first.
QStringList defaultLLMModels();
// The first default rewrite model, or the empty text.
QString defaultActiveLLMModelID();
// The prompt of the built-in Cleanup template.
QString defaultCustomPrompt();
} // namespace SettingsDefaults

} // namespace murmelo
