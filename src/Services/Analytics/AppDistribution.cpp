#include "Services/Analytics/AppDistribution.h"

namespace murmelo {

AppDistribution &AppDistribution::shared()
{
    static AppDistribution distribution;
    return distribution;
}

} // namespace murmelo
