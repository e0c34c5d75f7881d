#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// How the current model choice came about.
enum class ModelIntentProvenance { defaultLocal, explicitLocal, defaultCloud, explicitCloud, skipCloud };

template <> struct EnumStrings<ModelIntentProvenance> {
    static constexpr std::array entries {
        EnumEntry {ModelIntentProvenance::defaultLocal, "default_local"},
        EnumEntry {ModelIntentProvenance::explicitLocal, "explicit_local"},
        EnumEntry {ModelIntentProvenance::defaultCloud, "default_cloud"},
        EnumEntry {ModelIntentProvenance::explicitCloud, "explicit_cloud"},
        EnumEntry {ModelIntentProvenance::skipCloud, "skip_cloud"},
    };
};

} // namespace murmelo
