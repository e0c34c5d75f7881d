#pragma once

#include "Settings/SpeechModelSelection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// Whether an engine's recognition pipeline is prepared for a speech model and a
// dictionary (named by its fingerprint). A new value is built for every change.
struct AudioPipelinePreparationState {
    std::optional<SpeechModelSelection> requestedSelection;
    QString dictionaryFingerprint;
    bool isReady = false;
    bool isPreparing = false;
    std::optional<QString> statusLabel;
    std::optional<QString> errorMessage;

    // Not prepared (and where a stale preparation returns to).
    static AudioPipelinePreparationState initial() { return {}; }
    // An engine without a preparation step: always ready.
    static AudioPipelinePreparationState notRequired()
    {
        AudioPipelinePreparationState state;
        state.isReady = true;
        return state;
    }

    bool operator==(const AudioPipelinePreparationState &) const = default;
};

// The text a dictionary fingerprint is made of: empty when disabled; otherwise the
// normalised terms of `terms` joined by single line feeds.
QString dictionaryTermsText(bool enabled, const QStringList &terms);

} // namespace murmelo
