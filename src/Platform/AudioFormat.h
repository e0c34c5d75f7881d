#pragma once

#include <QtGlobal>

namespace murmelo {

// The format of captured audio: 32-bit float samples at a rate, in a number of
// channels. A format counts only with a rate above 0 and at least one channel.
struct AudioFormat {
    double sampleRate = 0;
    quint32 channelCount = 0;

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    bool operator==(const AudioFormat &) const = default;
};

} // namespace murmelo
