#pragma once

#include <QMetaType>
#include <QString>

namespace murmelo {

// The dictation state; `error` carries the message the user sees.
struct TranscriptionState {
    enum class Kind { initializing, permissionsNeeded, ready, startingRecording, recording, pausedRecording, processing, error };

    Kind kind = Kind::initializing;
    QString message;

    static TranscriptionState make(Kind kind) { return {kind, {}}; }
    static TranscriptionState failed(QString message) { return {Kind::error, std::move(message)}; }

    bool isRecordingActive() const
    {
        return kind == Kind::startingRecording || kind == Kind::recording || kind == Kind::pausedRecording;
    }
    QString analyticsName() const;

    bool operator==(const TranscriptionState &other) const
    {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }
};

} // namespace murmelo

Q_DECLARE_METATYPE(murmelo::TranscriptionState)
