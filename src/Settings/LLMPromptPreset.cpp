#include "Settings/LLMPromptPreset.h"

namespace murmelo {

LLMPromptPreset promptPresetFromStoredValue(const std::optional<QString> &stored)
{
    if (!stored)
        return LLMPromptPreset::cleanup;
    if (const auto preset = enumFromString<LLMPromptPreset>(*stored))
        return *preset;
    if (*stored == QLatin1String("casualEmail"))
        return LLMPromptPreset::email;
    return LLMPromptPreset::cleanup;
}

} // namespace murmelo
