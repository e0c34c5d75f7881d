#include "UI/Overlay/StatusOverlayPresentationState.h"

// Holds the meta-object of the header-only class.
