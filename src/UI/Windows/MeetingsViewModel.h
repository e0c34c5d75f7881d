#pragma once

#include <qcoro/qcorotask.h>

namespace murmelo {

class TranscriptionManager;

// What the main window controller needs of the Meetings destination's model: the
// meeting recording started from the recording overlay.
class MeetingsViewModel {
public:
    enum class StartRecordingResult { started, starting, alreadyRecording, busy, failed };

    virtual ~MeetingsViewModel() = default;
    virtual QCoro::Task<void> configure(TranscriptionManager *transcriptionManager) = 0;
    virtual QCoro::Task<StartRecordingResult> startRecording() = 0;
};

// Until the Meetings destination exists a meeting recording cannot start; the main
// window then shows the Meetings destination, as for any refused start.
class UnavailableMeetingsViewModel final : public MeetingsViewModel {
public:
    QCoro::Task<void> configure(TranscriptionManager *) override { co_return; }
    QCoro::Task<StartRecordingResult> startRecording() override { co_return StartRecordingResult::failed; }
};

} // namespace murmelo
