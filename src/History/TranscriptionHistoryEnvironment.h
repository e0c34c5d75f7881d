#pragma once

#include "Diagnostics/DiagnosticsJSONValue.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QString>

#include <functional>
#include <memory>

namespace murmelo {

class ActiveRecordingSessionsProvider;
class MeetingNotesGenerator;
class SettingsManager;
class TranscriptionStore;
class UserDefaults;

// What the history manager takes from outside. The standard environment is the
// program's own; tests build their own over a temporary store and folders.
struct TranscriptionHistoryEnvironment {
    TranscriptionStore *store = nullptr;
    SettingsManager *settings = nullptr;
    std::shared_ptr<UserDefaults> defaults;
    // Called from any thread (the disk clean-up reports from its worker).
    std::function<void(const TrackedError &error, const char *function)> report;
    std::function<void(const QString &name, const DiagnosticsFields &fields)> recordEvent;
    std::function<bool()> isApplicationActive;
    std::function<void(const QString &text)> copyToClipboard;
    // Folders, looked up at each use (they are created on access).
    std::function<QString()> recordingsFolder;
    std::function<QString()> importedFilesFolder;
    std::function<QString()> historyBackupsFolder;
    std::shared_ptr<MeetingNotesGenerator> meetingNotesGenerator;
    // May be empty: then no session folder is protected.
    std::shared_ptr<ActiveRecordingSessionsProvider> activeSessions;

    static TranscriptionHistoryEnvironment standard();
};

} // namespace murmelo
