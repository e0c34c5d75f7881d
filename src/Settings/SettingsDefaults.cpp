#include "Settings/SettingsDefaults.h"

#include "Settings/SystemLLMTemplateCatalog.h"

namespace murmelo::SettingsDefaults {

QString settingsBaselineVersion()
{
    return QStringLiteral("1.1.2");
}

QString defaultLanguageCode()
{
    return QStringLiteral("en");
}

QString defaultWhisperModelID()
{
    return QStringLiteral("openai_whisper-large-v3_turbo");
}

QStringList defaultLLMModels()
{
    return {QStringLiteral("mlx-community/Qwen3.5-2B-4bit")};
}

QString defaultActiveLLMModelID()
{
    const QStringList models = defaultLLMModels();
    return models.isEmpty() ? QString() : models.first();
}

QString defaultCustomPrompt()
{
    return SystemLLMTemplateCatalog::prompt(SystemLLMTemplateKind::cleanup);
}

} // namespace murmelo::SettingsDefaults
