#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

enum class DistributionSource { direct, appStore };

template <>
struct EnumStrings<DistributionSource> {
    static constexpr std::array entries{
        EnumEntry{DistributionSource::direct, "direct"},
        EnumEntry{DistributionSource::appStore, "app_store"},
    };
};

// What a distribution channel allows.
struct DistributionPolicy {
    bool updaterAvailable = false;

    static DistributionPolicy policy(DistributionSource source);
};

// The channel this build was distributed through. Linux builds are distributed directly.
class AppDistribution {
public:
    static AppDistribution &shared();
    DistributionSource currentSource() const { return DistributionSource::direct; }
};

} // namespace murmelo
