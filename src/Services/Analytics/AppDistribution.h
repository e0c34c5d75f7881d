#pragma once

#include "Settings/DistributionPolicy.h"

namespace murmelo {

// The channel this build was distributed through. Linux builds are distributed directly.
class AppDistribution {
public:
    static AppDistribution &shared();
    DistributionSource currentSource() const { return DistributionSource::directDistribution; }
};

} // namespace murmelo
