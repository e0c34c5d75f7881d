#pragma once

#include <QSet>
#include <QString>

namespace murmelo {

// Names the recording session folders that a dictation is writing or still
// completing, so that a history clean-up leaves them alone. Called from the
// clean-up's worker thread: implementations must be safe to call from any thread.
class ActiveRecordingSessionsProvider {
public:
    virtual ~ActiveRecordingSessionsProvider() = default;
    virtual QSet<QString> activeSessionFolderNames() const = 0;
};

} // namespace murmelo
