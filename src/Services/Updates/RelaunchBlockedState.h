#pragma once

#include <QObject>

namespace murmelo {

class TranscriptionManager;

// True while relaunching would lose work: a dictation is starting, recording,
// paused or processing, or a saved recording is being transcribed again.
class RelaunchBlockedState : public QObject {
    Q_OBJECT
public:
    explicit RelaunchBlockedState(TranscriptionManager *manager, QObject *parent = nullptr);

    bool value() const { return m_value; }

    static bool isBlocked(const TranscriptionManager &manager);

Q_SIGNALS:
    // Emitted for changes of the value only.
    void valueChanged(bool blocked);

private:
    void recompute();

    TranscriptionManager *m_manager;
    bool m_value = false;
};

} // namespace murmelo
