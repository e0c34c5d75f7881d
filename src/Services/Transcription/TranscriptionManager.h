#pragma once

#include "Services/Transcription/TranscriptionState.h"

#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <optional>

namespace murmelo {

class AudioCaptureService;

// The centre of dictation, created once by the application. It grows with the
// transcription subsystems; today it owns its audio capture service and publishes
// its state.
class TranscriptionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(murmelo::TranscriptionState state READ state NOTIFY stateChanged BINDABLE bindableState)
    Q_PROPERTY(QString processingSavedRecordingID READ processingSavedRecordingID NOTIFY
            processingSavedRecordingIDChanged BINDABLE bindableProcessingSavedRecordingID)
public:
    explicit TranscriptionManager(QObject *parent = nullptr);
    ~TranscriptionManager() override;

    TranscriptionState state() const { return m_state; }
    QBindable<TranscriptionState> bindableState() { return &m_state; }
    // Empty while no saved recording is being transcribed again.
    QString processingSavedRecordingID() const { return m_processingSavedRecordingID; }
    QBindable<QString> bindableProcessingSavedRecordingID() { return &m_processingSavedRecordingID; }

    AudioCaptureService *audioCapture() const { return m_audioCapture; }

    QObject *mainNavigation() const { return m_mainNavigation; }
    void setMainNavigation(QObject *navigation) { m_mainNavigation = navigation; }

    // The only writer of `state`.
    void updateState(const TranscriptionState &state);
    void setProcessingSavedRecordingID(const QString &id) { m_processingSavedRecordingID = id; }

Q_SIGNALS:
    void stateChanged();
    void processingSavedRecordingIDChanged();

private:
    Q_OBJECT_BINDABLE_PROPERTY(
        TranscriptionManager, TranscriptionState, m_state, &TranscriptionManager::stateChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranscriptionManager, QString, m_processingSavedRecordingID,
        &TranscriptionManager::processingSavedRecordingIDChanged)
    AudioCaptureService *m_audioCapture;
    QPointer<QObject> m_mainNavigation;
};

} // namespace murmelo
