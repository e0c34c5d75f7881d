#pragma once

#include "Support/EnumStrings.h"

#include <QMetaType>
#include <QString>

namespace murmelo {

// The dictation state; `error` carries the message the user sees.
struct TranscriptionState {
    enum class Kind {
        initializing,
        permissionsNeeded,
        ready,
        startingRecording,
        recording,
        pausedRecording,
        processing,
        error
    };

    Kind kind = Kind::initializing;
    QString message;

    static TranscriptionState make(Kind kind) { return {kind, {}}; }
    static TranscriptionState failed(QString message) { return {Kind::error, std::move(message)}; }

    bool isRecordingActive() const
    {
        return kind == Kind::startingRecording || kind == Kind::recording || kind == Kind::pausedRecording;
    }
    // The snake_case name of the case; an error's message is not part of it.
    QString analyticsName() const { return enumToString(kind); }

    bool operator==(const TranscriptionState &other) const
    {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }
};

template <> struct EnumStrings<TranscriptionState::Kind> {
    using Kind = TranscriptionState::Kind;
    static constexpr std::array entries {
        EnumEntry {Kind::initializing, "initializing"},
        EnumEntry {Kind::permissionsNeeded, "permissions_needed"},
        EnumEntry {Kind::ready, "ready"},
        EnumEntry {Kind::startingRecording, "starting_recording"},
        EnumEntry {Kind::recording, "recording"},
        EnumEntry {Kind::pausedRecording, "paused_recording"},
        EnumEntry {Kind::processing, "processing"},
        EnumEntry {Kind::error, "error"},
    };
};

} // namespace murmelo

Q_DECLARE_METATYPE(murmelo::TranscriptionState)
