#pragma once

#include "History/TranscriptionTargetDecision.h"
#include "Settings/LLMRewriteBehavior.h"
#include "TextProcessing/TextProcessingSettings.h"

#include <QString>

#include <optional>

namespace murmelo {

// What text delivery reads of the user's settings and application rules.
class TranscriptionDeliverySettings {
public:
    virtual ~TranscriptionDeliverySettings() = default;

    virtual bool copyTranscriptionToClipboardEnabled() const = 0;
    // The text that replaces every pasted dictation while it is set.
    virtual std::optional<QString> effectiveTranscriptOverwriteText() const = 0;
    // The auto-send wish of the application rule that matches; false without one.
    virtual bool autoSendAfterPaste(const std::optional<QString> &bundleIdentifier,
        const std::optional<QString> &appName, const std::optional<QString> &windowTitle) const = 0;
    // The user's default rewrite as a behaviour (never `inheritDefault`).
    virtual LLMRewriteBehavior resolvedDefaultRewriteBehavior() const = 0;
    // The decision the application rules give for a destination.
    virtual std::optional<TranscriptionTargetDecision> llmRuleSelection(const ActiveAppInfo &app) const = 0;
    virtual TextProcessingSettings textProcessingSettings() const = 0;
};

} // namespace murmelo
