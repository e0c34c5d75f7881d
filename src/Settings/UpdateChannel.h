#pragma once

#include "Support/EnumStrings.h"
#include <QString>

namespace murmelo {

// The software-update channel.
enum class UpdateChannel { stable, beta };

template <> struct EnumStrings<UpdateChannel> {
    static constexpr std::array entries {
        EnumEntry {UpdateChannel::stable, "stable"},
        EnumEntry {UpdateChannel::beta, "beta"},
    };
};

QString displayName(UpdateChannel channel);

} // namespace murmelo
