#pragma once

#include <algorithm>
#include <cmath>

namespace murmelo {

// The mapping from the microphone level to the power the overlay's wave shows.
namespace StatusOverlayWaveformPower {

inline constexpr double visibleFloor = 0.01;
inline constexpr double maximumDisplayedRise = 0.1;
inline constexpr double riseSmoothing = 0.35;
inline constexpr double fallSmoothing = 0.3;
inline constexpr double curve = 0.85;

inline double displayedPower(double power, double minimumPower)
{
    return std::max(std::max(0.0, minimumPower), std::pow(std::clamp(power, 0.0, 1.0), curve));
}

inline double powerForDisplayed(double displayed)
{
    return std::clamp(std::pow(std::max(0.0, displayed), 1.0 / curve), 0.0, 1.0);
}

inline double targetPower(double level)
{
    return std::pow(std::clamp(level, 0.0, 1.0), 2.5);
}

// Only a rise is capped, and on the displayed power; a fall never is.
inline double nextPower(double current, double level, double minimumPower)
{
    const double c = std::clamp(current, 0.0, 1.0);
    const double t = targetPower(level);
    const double k = t >= c ? riseSmoothing : fallSmoothing;
    const double s = c + (t - c) * k;
    const double limit = displayedPower(c, minimumPower) + maximumDisplayedRise;
    const double r = displayedPower(s, minimumPower) > limit ? powerForDisplayed(limit) : s;
    return std::clamp(r, 0.0, 1.0);
}

} // namespace StatusOverlayWaveformPower

} // namespace murmelo
