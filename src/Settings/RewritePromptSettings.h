#pragma once

#include "Settings/LLMPromptPreset.h"

#include <QString>

namespace murmelo {

struct SettingsState;

// The rules of the single-prompt settings: a preset that names a built-in prompt clears
// the min-p override, and edits of the prompt count once per switch between customised
// and default.
class RewritePromptSettings {
public:
    // Installs the change observers of the preset and the prompt.
    explicit RewritePromptSettings(SettingsState &state);

    // The prompt a preset stands for: the built-in Cleanup or Email prompt; empty for custom.
    static QString promptText(LLMPromptPreset preset);
    // True when the trimmed prompt is not empty and differs from the preset's trimmed prompt.
    static bool promptIsCustomized(const QString &prompt, LLMPromptPreset preset);
    // Judges the loaded prompt once, at the end of the start-up.
    void judgeLoadedPrompt();

private:
    void trackPromptCustomization(const QString &prompt);

    SettingsState &m_state;
};

} // namespace murmelo
