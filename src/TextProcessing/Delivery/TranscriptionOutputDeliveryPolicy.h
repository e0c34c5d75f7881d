#pragma once

#include "Settings/DistributionPolicy.h"

namespace murmelo {

// Whether a finished transcription is pasted, only copied, or neither, and whether
// a failed paste may leave it on the clipboard. A distribution without automation
// of other applications never pastes.
struct TranscriptionOutputDeliveryPolicy {
    bool automaticPasteEnabled = false;
    bool copyToClipboardEnabled = false;
    bool copyWhenAutomaticPasteDisabled = false;
    DistributionPolicy distributionPolicy;

    bool shouldAutomaticallyPaste() const
    {
        return automaticPasteEnabled && distributionPolicy.externalAppAutomationAvailable;
    }
    bool shouldCopyToClipboard() const
    {
        return !shouldAutomaticallyPaste() && copyWhenAutomaticPasteDisabled
            && (copyToClipboardEnabled || automaticPasteEnabled);
    }
    bool allowsFallbackToClipboard() const { return copyToClipboardEnabled; }
};

} // namespace murmelo
