#pragma once

#include "Support/EnumStrings.h"

#include <QString>

namespace murmelo {

// Which case the on-device rewrite runtime is in; the values its running cases carry
// do not matter here.
enum class LocalRewriteRuntimeCase { starting, running, failed, stopped };

struct RewriteInteractionStateInputs {
    bool cloudAvailable = false;
    bool hasCloudProcessingConsent = false;
    bool privacyModeEnabled = false;
    bool isModelInstalled = false;
    bool isModelDownloading = false;
    LocalRewriteRuntimeCase runtimeState = LocalRewriteRuntimeCase::stopped;
};

// Where the rewrite feature stands, for display.
struct RewriteInteractionState {
    enum class CloudAvailability { available, consentRequired, blockedByPrivacyMode, unavailable };
    enum class LocalRuntime { notDownloaded, downloading, stopped, starting, running, failed };

    CloudAvailability cloudAvailability = CloudAvailability::unavailable;
    LocalRuntime localRuntime = LocalRuntime::notDownloaded;

    bool operator==(const RewriteInteractionState &) const = default;

    static RewriteInteractionState derive(const RewriteInteractionStateInputs &inputs);
    static QString displayText(CloudAvailability availability);
    static QString displayText(LocalRuntime runtime);
};

} // namespace murmelo
