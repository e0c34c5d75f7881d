#include "Cloud/RewriteInteractionState.h"

namespace murmelo {

namespace {

RewriteInteractionState::CloudAvailability deriveCloud(const RewriteInteractionStateInputs &inputs)
{
    using A = RewriteInteractionState::CloudAvailability;
    if (inputs.privacyModeEnabled)
        return A::blockedByPrivacyMode;
    if (!inputs.hasCloudProcessingConsent)
        return A::consentRequired;
    if (!inputs.cloudAvailable)
        return A::unavailable;
    return A::available;
}

RewriteInteractionState::LocalRuntime deriveLocal(const RewriteInteractionStateInputs &inputs)
{
    using R = RewriteInteractionState::LocalRuntime;
    if (inputs.isModelDownloading)
        return R::downloading;
    if (!inputs.isModelInstalled)
        return R::notDownloaded;
    switch (inputs.runtimeState) {
    case LocalRewriteRuntimeCase::starting:
        return R::starting;
    case LocalRewriteRuntimeCase::running:
        return R::running;
    case LocalRewriteRuntimeCase::failed:
        return R::failed;
    case LocalRewriteRuntimeCase::stopped:
        break;
    }
    return R::stopped;
}

} // namespace

RewriteInteractionState RewriteInteractionState::derive(const RewriteInteractionStateInputs &inputs)
{
    return {deriveCloud(inputs), deriveLocal(inputs)};
}

QString RewriteInteractionState::displayText(CloudAvailability availability)
{
    switch (availability) {
    case CloudAvailability::available:
        return QStringLiteral("Available");
    case CloudAvailability::consentRequired:
        return QStringLiteral("Consent required");
    case CloudAvailability::blockedByPrivacyMode:
        return QStringLiteral("Blocked by Privacy Mode");
    case CloudAvailability::unavailable:
        break;
    }
    return QStringLiteral("Unavailable");
}

QString RewriteInteractionState::displayText(LocalRuntime runtime)
{
    switch (runtime) {
    case LocalRuntime::notDownloaded:
        return QStringLiteral("Not Downloaded");
    case LocalRuntime::downloading:
        return QStringLiteral("Downloading");
    case LocalRuntime::stopped:
        return QStringLiteral("Downloaded \u00B7 Stopped");
    case LocalRuntime::starting:
        return QStringLiteral("Starting");
    case LocalRuntime::running:
        return QStringLiteral("Running");
    case LocalRuntime::failed:
        break;
    }
    return QStringLiteral("Failed");
}

} // namespace murmelo
