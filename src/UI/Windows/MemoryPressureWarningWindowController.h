#pragma once

#include "UI/Windows/FloatingPanelWindowController.h"
#include "UI/Windows/HostedWindow.h"

namespace murmelo {

// The memory-pressure warning as a floating borderless window that exists exactly
// while the transcription manager's warning flag is set; the view's dismiss clears
// the flag, which closes the window.
class MemoryPressureWarningWindowController : public FloatingPanelWindowController {
    Q_OBJECT
public:
    static constexpr QSize contentSize {360, 240};

    // `showing` is the transcription manager's showingMemoryPressureWarning.
    explicit MemoryPressureWarningWindowController(QBindable<bool> showing, QObject *parent = nullptr);
};

} // namespace murmelo
