#pragma once

#include <QObject>

namespace murmelo {

// The centre of dictation. It grows with the transcription subsystems; for now it
// is the long-lived object the application builds and hands to its delegate.
class TranscriptionManager : public QObject {
    Q_OBJECT
public:
    explicit TranscriptionManager(QObject *parent = nullptr);
};

} // namespace murmelo
