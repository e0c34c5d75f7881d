#pragma once

namespace murmelo {

// How a recording was requested.
enum class RecordingRequestContext { hotkeyToggle, hotkeyHold, uiButton, uiToggle, fileDrop };

} // namespace murmelo
