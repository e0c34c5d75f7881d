#pragma once

#include "Support/EnumStrings.h"

#include <QString>

#include <optional>

namespace murmelo {

// The two microphone input paths. `auhal` is direct capture from the device (ALSA on
// Linux); `avAudioEngine` goes through the sound server (a PulseAudio record stream).
// The raw values are stored and reported as they are.
enum class CaptureAudioBackend { auhal, avAudioEngine };

template <>
struct EnumStrings<CaptureAudioBackend> {
    static constexpr std::array entries{
        EnumEntry{CaptureAudioBackend::auhal, "auhal"},
        EnumEntry{CaptureAudioBackend::avAudioEngine, "avAudioEngine"},
    };
};

// Lenient reading of MURMELO_CAPTURE_BACKEND: trimmed, case-insensitive.
std::optional<CaptureAudioBackend> parseCaptureAudioBackend(const std::optional<QString> &text);

} // namespace murmelo
