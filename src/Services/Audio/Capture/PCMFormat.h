#pragma once

#include "Platform/AudioFormat.h"

#include <QString>
#include <QtGlobal>

namespace murmelo {

// Sample types of PCM audio; the numbers are those diagnostics report.
enum class AudioCommonFormat { other = 0, float32 = 1, float64 = 2, int16 = 3, int32 = 4 };

// The full description of a stream of PCM buffers: rate, channels, sample type and
// layout. Captured audio (AudioFormat) is 32-bit float with interleaved frames and
// converts to this implicitly.
struct PCMFormat {
    double sampleRate = 0;
    quint32 channelCount = 0;
    AudioCommonFormat commonFormat = AudioCommonFormat::float32;
    bool interleaved = true;

    PCMFormat() = default;
    PCMFormat(double rate, quint32 channels, AudioCommonFormat common = AudioCommonFormat::float32,
        bool isInterleaved = true)
        : sampleRate(rate)
        , channelCount(channels)
        , commonFormat(common)
        , interleaved(isInterleaved)
    {
    }
    PCMFormat(const AudioFormat &captured) // NOLINT: captured audio is PCM
        : PCMFormat(captured.sampleRate, captured.channelCount)
    {
    }

    // 32-bit float, one plane per channel: the format audio is converted into.
    static PCMFormat standard(double sampleRate, quint32 channelCount)
    {
        return {sampleRate, channelCount, AudioCommonFormat::float32, false};
    }

    // A finite rate above 0 and at least one channel.
    bool isValid() const;

    bool operator==(const PCMFormat &) const = default;
};

QString describe(AudioCommonFormat format);

} // namespace murmelo
