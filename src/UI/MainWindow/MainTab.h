#pragma once

#include "Support/EnumStrings.h"

#include <QString>

namespace murmelo {

// The destinations of the main window, in the sidebar's order.
enum class MainTab { history, meetings, transcribe, dictionary, rules, stats };

template <> struct EnumStrings<MainTab> {
    static constexpr std::array entries {
        EnumEntry {MainTab::history, "history"},
        EnumEntry {MainTab::meetings, "meetings"},
        EnumEntry {MainTab::transcribe, "transcribe"},
        EnumEntry {MainTab::dictionary, "dictionary"},
        EnumEntry {MainTab::rules, "rules"},
        EnumEntry {MainTab::stats, "stats"},
    };
};

namespace MainTabs {

// The destination's user-visible name.
QString title(MainTab tab);
// The symbol name that stands for the destination.
QString icon(MainTab tab);

} // namespace MainTabs

} // namespace murmelo
