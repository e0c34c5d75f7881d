#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// The kind of a capture problem; the raw value is its support code.
enum class CaptureIssueCode {
    captureNotAuthorized,
    captureNoFrameAdvancement,
    captureInputSilent,
    captureLowInput,
    captureDeviceConfigChanged,
    captureArchivePartial,
};

template <> struct EnumStrings<CaptureIssueCode> {
    using C = CaptureIssueCode;
    static constexpr std::array entries {
        EnumEntry {C::captureNotAuthorized, "CAPTURE_NOT_AUTHORIZED"},
        EnumEntry {C::captureNoFrameAdvancement, "CAPTURE_NO_FRAME_ADVANCEMENT"},
        EnumEntry {C::captureInputSilent, "CAPTURE_INPUT_SILENT"},
        EnumEntry {C::captureLowInput, "CAPTURE_LOW_INPUT"},
        EnumEntry {C::captureDeviceConfigChanged, "CAPTURE_DEVICE_CONFIG_CHANGED"},
        EnumEntry {C::captureArchivePartial, "CAPTURE_ARCHIVE_PARTIAL"},
    };
};

// Missing or silent input, which the overlay presents apart from other problems.
constexpr bool isNoAudioIssue(CaptureIssueCode code)
{
    return code == CaptureIssueCode::captureNoFrameAdvancement
        || code == CaptureIssueCode::captureInputSilent;
}

} // namespace murmelo
