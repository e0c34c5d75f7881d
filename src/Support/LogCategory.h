#pragma once

#include "Support/EnumStrings.h"

#include <optional>

namespace murmelo {

enum class LogLevel { debug = 0, info = 1, warning = 2, error = 3, fault = 4 };

std::optional<LogLevel> logLevelFromRaw(int raw);

enum class LogCategory {
    startup,
    permissions,
    input,
    audio,
    transcription,
    models,
    network,
    ui,
    metrics,
    exportCategory,
    lifecycle,
    analytics,
    support,
    onboarding,
    app,
    settings,
    performance,
};

template <>
struct EnumStrings<LogLevel> {
    static constexpr std::array entries{
        EnumEntry{LogLevel::debug, "debug"},     EnumEntry{LogLevel::info, "info"},
        EnumEntry{LogLevel::warning, "warning"}, EnumEntry{LogLevel::error, "error"},
        EnumEntry{LogLevel::fault, "fault"},
    };
};

template <>
struct EnumStrings<LogCategory> {
    static constexpr std::array entries{
        EnumEntry{LogCategory::startup, "startup"},
        EnumEntry{LogCategory::permissions, "permissions"},
        EnumEntry{LogCategory::input, "input"},
        EnumEntry{LogCategory::audio, "audio"},
        EnumEntry{LogCategory::transcription, "transcription"},
        EnumEntry{LogCategory::models, "models"},
        EnumEntry{LogCategory::network, "network"},
        EnumEntry{LogCategory::ui, "ui"},
        EnumEntry{LogCategory::metrics, "metrics"},
        EnumEntry{LogCategory::exportCategory, "export"},
        EnumEntry{LogCategory::lifecycle, "lifecycle"},
        EnumEntry{LogCategory::analytics, "analytics"},
        EnumEntry{LogCategory::support, "support"},
        EnumEntry{LogCategory::onboarding, "onboarding"},
        EnumEntry{LogCategory::app, "App"},
        EnumEntry{LogCategory::settings, "Settings"},
        EnumEntry{LogCategory::performance, "Performance"},
    };
};

} // namespace murmelo
