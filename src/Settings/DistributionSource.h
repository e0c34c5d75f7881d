#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Which build of the application is running. The Linux builds are all the direct
// distribution; the store variant stays so that its stored-settings rules keep working
// for settings files carried over from it, and so tests can exercise them. The raw
// values are the distribution labels of analytics.
enum class DistributionSource { directDistribution, appStore };

template <> struct EnumStrings<DistributionSource> {
    static constexpr std::array entries {
        EnumEntry {DistributionSource::directDistribution, "direct"},
        EnumEntry {DistributionSource::appStore, "app_store"},
    };
};

} // namespace murmelo
