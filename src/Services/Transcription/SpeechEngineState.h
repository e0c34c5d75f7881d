#pragma once

#include <QString>

namespace murmelo {

// What a local speech engine is doing now; `error` carries its message.
struct SpeechEngineState {
    enum class Kind { error, idle, initializingModels, recording, transcribing };

    Kind kind = Kind::idle;
    QString message;

    static SpeechEngineState make(Kind kind) { return {kind, {}}; }
    static SpeechEngineState failed(QString message) { return {Kind::error, std::move(message)}; }

    bool operator==(const SpeechEngineState &other) const
    {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }

    // The user-facing status of this state for an engine that is (or is not) initialised.
    QString statusText(bool isInitialized) const;
};

} // namespace murmelo
