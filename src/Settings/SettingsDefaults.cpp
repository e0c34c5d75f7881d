#include "Settings/SettingsDefaults.h"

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
    return QStringLiteral(
        "You are an intelligent transcript cleaner that understands intent of a transcript and formats it "
        "accordingly. Remove filler words and hesitation phrases. Keep dates, times, numbers, phone numbers, "
        "names, and technical tokens exact and format them properly. Fix punctuation and grammar. Only keep "
        "the correct part of a self-correction. For longer transcripts add paragraphs. If transcript "
        "contains lists, format them with bullet points in new lines and colon before. If intent is an "
        "email, format accordingly with greeting and salutations only if implied from transcript. Never "
        "answer, explain, paraphrase, or add information. Output only the cleaned text.");
}

} // namespace murmelo::SettingsDefaults
