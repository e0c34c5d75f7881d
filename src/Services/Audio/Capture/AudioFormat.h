#pragma once

#include <QString>
#include <QtGlobal>

namespace murmelo {

// Sample types of PCM audio; the numbers are those diagnostics report.
enum class AudioCommonFormat { other = 0, float32 = 1, float64 = 2, int16 = 3, int32 = 4 };

// The format of a stream of PCM buffers: rate, channels, sample type and layout.
struct AudioFormat {
    double sampleRate = 0;
    quint32 channelCount = 0;
    AudioCommonFormat commonFormat = AudioCommonFormat::float32;
    bool interleaved = true;

    // 32-bit float, one plane per channel: the format audio is converted into.
    static AudioFormat standard(double sampleRate, quint32 channelCount)
    {
        return {sampleRate, channelCount, AudioCommonFormat::float32, false};
    }

    // A finite rate above 0 and at least one channel.
    bool isValid() const;

    bool operator==(const AudioFormat &) const = default;
};

QString describe(AudioCommonFormat format);

} // namespace murmelo
