#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The tabs of the settings window, in their order.
enum class SettingsTab { account, general, transcription, rewrite, about };

template <> struct EnumStrings<SettingsTab> {
    static constexpr std::array entries {
        EnumEntry {SettingsTab::account, "account"},
        EnumEntry {SettingsTab::general, "general"},
        EnumEntry {SettingsTab::transcription, "transcription"},
        EnumEntry {SettingsTab::rewrite, "rewrite"},
        EnumEntry {SettingsTab::about, "about"},
    };
};

} // namespace murmelo
