#include "UI/Overlay/StatusOverlayDictation.h"

// Holds the meta-object of the interface.
