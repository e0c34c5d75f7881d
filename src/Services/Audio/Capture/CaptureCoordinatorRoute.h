#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Audio/Capture/CaptureCoordinatorState.h"
#include "Services/Audio/Capture/CaptureError.h"
#include "Services/Audio/Capture/DeviceInfo.h"
#include "Support/Async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace murmelo {

class CaptureCoordinator;

// What a change of the audio configuration calls for while a session records.
enum class AudioRouteChangeAction { outputOnlyNoRepair, verifyFormatStability, reconfigureDevice };

// The capture coordinator's answer to audio configuration changes: it sorts each
// change, waits for a new format to settle, and rebuilds the input on another
// device or format without ending the session, at most
// CaptureCoordinator::maxDeviceReconfigurations times per session. On Linux the
// changes come from the sound server: the recorded source changed or went away, or
// the server's default source changed.
class CaptureCoordinatorRoute {
public:
    static constexpr double formatStabilizationDelaySeconds = 0.35;

    enum class RebuildOutcome { restarted, abandoned, segmentCloseFailed, startFailed, noInputFormat };
    struct RebuildResult {
        RebuildOutcome outcome = RebuildOutcome::abandoned;
        std::optional<CaptureError> error; // segmentCloseFailed, startFailed
    };

    explicit CaptureCoordinatorRoute(CaptureCoordinator &coordinator);

    static AudioRouteChangeAction configurationChangeAction(
        bool inputChanged, bool formatChanged, bool inputUnavailable);
    // "48000.0Hz/2ch"; `absent` for no format.
    static QString formatText(const std::optional<InputFormatSignature> &format, const QString &absent);

    QCoro::Task<void> handleConfigurationChange();
    QCoro::Task<void> requestDeviceReconfiguration();
    QCoro::Task<void> verifyFormatStability(
        std::optional<QString> expectedUID, std::optional<InputFormatSignature> expectedSignature);
    bool inputFormatChanged(bool inputUnavailable, const std::optional<InputFormatSignature> &physical) const;

    // The input capture would use now: the program's chosen source, else the server's default.
    std::optional<QString> currentInputDeviceUID() const;
    // The rate and channels the sound server reports for that input.
    std::optional<InputFormatSignature> physicalInputFormatSignature() const;
    QCoro::Task<void> logAudioRoute(QString reason);
    AnalyticsProperties inputStateProperties() const;

    // Ends a pending stability check (the reset to idle).
    void cancelPendingCheck();
    // Called as the last step of a rebuild or a repair, with isReconfiguringAudio
    // already cleared: carries out the request that arrived meanwhile, and any the
    // re-examination itself raises, until none is pending.
    QCoro::Task<void> examinePendingRequests();
    // Drains the session's graph, closes the open segment and starts the graph
    // again; the next block opens the next segment. Leaves the microphone closed
    // when the session stops, pauses or ends during the waits.
    QCoro::Task<RebuildResult> restartInput(quint64 generation, QString reason);

private:
    QCoro::Task<void> performDeviceReconfiguration();
    void scheduleFormatStabilityCheck(
        std::optional<QString> expectedUID, std::optional<InputFormatSignature> expectedSignature);
    // The rebuild of `generation` may go on: same session, still recording, no stop asked for.
    bool mayContinue(quint64 generation) const;

    CaptureCoordinator &m_coordinator;
    CancellationSource m_pendingCheck;
};

} // namespace murmelo
