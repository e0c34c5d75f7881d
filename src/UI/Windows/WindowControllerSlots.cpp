#include "UI/Windows/WindowControllerSlots.h"

#include "UI/Windows/AnalyticsConsentWindowController.h"
#include "UI/Windows/LicensesWindowController.h"
#include "UI/Windows/MainWindowController.h"
#include "UI/Windows/MemoryPressureWarningWindowController.h"

namespace murmelo {

WindowControllerSlots &WindowControllerSlots::shared()
{
    static WindowControllerSlots instance;
    return instance;
}

} // namespace murmelo
