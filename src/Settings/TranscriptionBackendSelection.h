#pragma once

#include "Settings/SpeechEngineSelection.h"
#include "Settings/TranscriptionProductSelection.h"
#include "Support/EnumStrings.h"

#include <QJsonValue>

#include <optional>

namespace murmelo {

// The engine that turns a dictation into text: engine and product in one choice.
enum class TranscriptionBackendSelection { localNeuralAudio, localWhisperRuntime, cloudDeepgramLive };

template <> struct EnumStrings<TranscriptionBackendSelection> {
    static constexpr std::array entries {
        EnumEntry {TranscriptionBackendSelection::localNeuralAudio, "local_neural_audio"},
        EnumEntry {TranscriptionBackendSelection::localWhisperRuntime, "local_whisperruntime"},
        EnumEntry {TranscriptionBackendSelection::cloudDeepgramLive, "cloud_deepgram_live"},
    };
    static constexpr std::array aliases {
        EnumEntry {TranscriptionBackendSelection::cloudDeepgramLive, "cloud_deepgram"},
    };
};

bool isCloud(TranscriptionBackendSelection backend);
// None for the cloud backend: it has no on-device engine.
std::optional<SpeechEngineSelection> speechEngineSelection(TranscriptionBackendSelection backend);
TranscriptionProductSelection productSelection(TranscriptionBackendSelection backend);
TranscriptionBackendSelection localBackendSelection(SpeechEngineSelection engine);
// The cloud product gives the cloud backend whatever the engine; the local product
// gives the engine's local backend.
TranscriptionBackendSelection backendSelection(
    TranscriptionProductSelection product, SpeechEngineSelection engine);

// The serialized form in records: a single string, read with the aliases. A failure
// is described as "Unknown transcription backend selection: <text>" (or
// "... product selection: <text>").
QJsonValue encodeTranscriptionBackend(TranscriptionBackendSelection backend);
std::optional<TranscriptionBackendSelection> decodeTranscriptionBackend(
    const QJsonValue &value, QString *errorDescription = nullptr);
QJsonValue encodeTranscriptionProduct(TranscriptionProductSelection product);
std::optional<TranscriptionProductSelection> decodeTranscriptionProduct(
    const QJsonValue &value, QString *errorDescription = nullptr);

} // namespace murmelo
