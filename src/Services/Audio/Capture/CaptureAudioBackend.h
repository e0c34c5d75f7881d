#pragma once

#include "Support/EnumStrings.h"

#include <QString>

#include <optional>

namespace murmelo {

// The two microphone input paths. `auhal` is bound to one device: a PulseAudio record
// stream of the chosen source, by name, that never moves to another source, so
// capture stays there until its owner restarts it. `avAudioEngine` follows the
// system's default input: direct ALSA capture from the "default" device, the path
// for machines without a sound server. The raw values are stored and reported as
// they are.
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
