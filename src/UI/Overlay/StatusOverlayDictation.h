#pragma once

#include "Services/Transcription/CaptureIssue.h"
#include "Services/Transcription/TranscriptionState.h"

#include <QObject>
#include <QString>

#include <optional>

namespace murmelo {

// What the overlay reads of the dictation and what it asks of recording control. The
// application's implementation (TranscriptionManagerOverlayDictation) reads the
// transcription manager; tests use FakeStatusOverlayDictation.
class StatusOverlayDictation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual TranscriptionState::Kind state() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isProcessingSavedRecording() const = 0;
    virtual bool isMeetingRecordingActive() const = 0;
    virtual std::optional<CaptureIssueCode> activeCaptureIssue() const = 0;
    // The microphone level, 0…1.
    virtual double currentLevel() const = 0;
    virtual bool canPauseRecording() const = 0;

    virtual void finishRecordingFromOverlay() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    virtual void discardRecording() = 0;
    virtual void toggleRecordingFromOverlay() = 0;
    // A window request for the window router ("main", "dictionary"); false when
    // nobody handles window requests yet.
    virtual bool openWindow(const QString &id) = 0;

    // A dictation live for the overlay's observations: recording, or recording-active,
    // or processing.
    bool isLiveDictation() const
    {
        return isRecording() || TranscriptionState::make(state()).isRecordingActive()
            || state() == TranscriptionState::Kind::processing;
    }

Q_SIGNALS:
    // Any of the state reads above changed (the level has its own signal).
    void changed();
    void stateChanged(murmelo::TranscriptionState::Kind previous, murmelo::TranscriptionState::Kind current);
    void levelChanged(double level);
};

} // namespace murmelo
