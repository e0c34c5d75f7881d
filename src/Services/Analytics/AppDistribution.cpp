#include "Services/Analytics/AppDistribution.h"

namespace murmelo {

DistributionPolicy DistributionPolicy::policy(DistributionSource source)
{
    return DistributionPolicy{source == DistributionSource::direct};
}

AppDistribution &AppDistribution::shared()
{
    static AppDistribution distribution;
    return distribution;
}

} // namespace murmelo
