#include "Settings/DistributionPolicy.h"

namespace murmelo {

DistributionPolicy DistributionPolicy::policy(DistributionSource source)
{
    if (source == DistributionSource::appStore)
        return {true, true, Hotkey::controlShiftD(), Hotkey::controlShiftF(), false, false, false};
    return {false, true, Hotkey::controlOnly(), Hotkey::leftControlOnly(), true, true, true};
}

} // namespace murmelo
