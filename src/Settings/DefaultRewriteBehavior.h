#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The global rewrite default.
enum class DefaultRewriteBehavior { cloudCleanup, localCleanup, transcriptionOnly };

template <> struct EnumStrings<DefaultRewriteBehavior> {
    static constexpr std::array entries {
        EnumEntry {DefaultRewriteBehavior::cloudCleanup, "cloudCleanup"},
        EnumEntry {DefaultRewriteBehavior::localCleanup, "localCleanup"},
        EnumEntry {DefaultRewriteBehavior::transcriptionOnly, "transcriptionOnly"},
    };
};

} // namespace murmelo
