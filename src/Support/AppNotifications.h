#pragma once

#include <QObject>

namespace murmelo {

// Process-wide announcements that any part of the program may send and any may
// follow, on the GUI thread.
class AppNotifications : public QObject {
    Q_OBJECT
public:
    static AppNotifications &shared();

Q_SIGNALS:
    // A dictation is about to use the microphone: every input test meter stops.
    void stopAudioInputTester();

private:
    using QObject::QObject;
};

} // namespace murmelo
