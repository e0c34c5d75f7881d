#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Where a meeting's minutes stand.
enum class MeetingSummaryStatus { notStarted, running, ready, failed };

template <> struct EnumStrings<MeetingSummaryStatus> {
    static constexpr std::array entries {
        EnumEntry {MeetingSummaryStatus::notStarted, "notStarted"},
        EnumEntry {MeetingSummaryStatus::running, "running"},
        EnumEntry {MeetingSummaryStatus::ready, "ready"},
        EnumEntry {MeetingSummaryStatus::failed, "failed"},
    };
};

} // namespace murmelo
