#pragma once

namespace murmelo {

// The one action the interface offers with a capture issue.
enum class CaptureIssuePrimaryAction {
    openMicrophoneSystemSettings,
    openMurmeloAudioSettings,
    exportDiagnostics
};

} // namespace murmelo
