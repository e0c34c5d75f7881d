#pragma once

#include <QPointer>

#include <functional>

namespace murmelo {

class AnalyticsConsentWindowController;
class LicensesWindowController;
class MainWindowController;
class MemoryPressureWarningWindowController;

// The process-wide places of the secondary windows' controllers, filled once at
// launch by the application delegate (which owns the controllers) and read by every
// path that opens one of these windows. A reader that meets an empty slot does
// nothing. GUI thread only.
struct WindowControllerSlots {
    QPointer<MainWindowController> mainWindowController;
    QPointer<LicensesWindowController> licensesWindowController;
    QPointer<AnalyticsConsentWindowController> analyticsConsentWindowController;
    QPointer<MemoryPressureWarningWindowController> memoryPressureWarningWindowController;
    std::function<void()> showAnalyticsConsentWindowAction;

    static WindowControllerSlots &shared();
};

} // namespace murmelo
