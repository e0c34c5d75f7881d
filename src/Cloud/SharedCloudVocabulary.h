#pragma once

#include "Support/EnumStrings.h"

#include <QJsonObject>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// The client platform of the backend contracts.
enum class AppPlatform { ios, macos };
template <> struct EnumStrings<AppPlatform> {
    static constexpr std::array entries {
        EnumEntry {AppPlatform::ios, "ios"}, EnumEntry {AppPlatform::macos, "macos"}};
};

enum class SharedCloudCapability { deepgramLive, rewrite };
template <> struct EnumStrings<SharedCloudCapability> {
    static constexpr std::array entries {EnumEntry {SharedCloudCapability::deepgramLive, "deepgram_live"},
        EnumEntry {SharedCloudCapability::rewrite, "rewrite"}};
};

enum class SharedCloudSessionPurpose { paid, onboardingDemo };
template <> struct EnumStrings<SharedCloudSessionPurpose> {
    static constexpr std::array entries {EnumEntry {SharedCloudSessionPurpose::paid, "paid"},
        EnumEntry {SharedCloudSessionPurpose::onboardingDemo, "onboarding_demo"}};
};

enum class SharedCloudRewriteBackend { cerebras, groq };
template <> struct EnumStrings<SharedCloudRewriteBackend> {
    static constexpr std::array entries {EnumEntry {SharedCloudRewriteBackend::cerebras, "cerebras"},
        EnumEntry {SharedCloudRewriteBackend::groq, "groq"}};
};

enum class SharedCloudStreamCloseStatus { completed, failed, cancelled };
template <> struct EnumStrings<SharedCloudStreamCloseStatus> {
    static constexpr std::array entries {EnumEntry {SharedCloudStreamCloseStatus::completed, "completed"},
        EnumEntry {SharedCloudStreamCloseStatus::failed, "failed"},
        EnumEntry {SharedCloudStreamCloseStatus::cancelled, "cancelled"}};
};

} // namespace murmelo
