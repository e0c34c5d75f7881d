#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// How far a segment file got; closed and recovered segments are usable.
enum class SegmentStatus { writing, closed, recovered, corrupt };

template <>
struct EnumStrings<SegmentStatus> {
    static constexpr std::array entries{
        EnumEntry{SegmentStatus::writing, "writing"},
        EnumEntry{SegmentStatus::closed, "closed"},
        EnumEntry{SegmentStatus::recovered, "recovered"},
        EnumEntry{SegmentStatus::corrupt, "corrupt"},
    };
};

inline bool isUsable(SegmentStatus status)
{
    return status == SegmentStatus::closed || status == SegmentStatus::recovered;
}

} // namespace murmelo
