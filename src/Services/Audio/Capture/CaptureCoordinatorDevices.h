#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Audio/Capture/CaptureConfig.h"
#include "Services/Audio/Capture/CaptureCoordinatorState.h"
#include "Services/Audio/Capture/CaptureError.h"
#include "Services/Audio/Capture/SegmentWriter.h"
#include "Support/EnumStrings.h"

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class AudioInputGraph;
class Clock;
class UserDefaults;

enum class StartInputReadiness {
    ready,
    waitingForDefaultInput,
    waitingForPreferredInput,
    waitingForPhysicalFormat,
    waitingForEngineInputFormat,
};

template <> struct EnumStrings<StartInputReadiness> {
    using R = StartInputReadiness;
    static constexpr std::array entries {
        EnumEntry {R::ready, "ready"},
        EnumEntry {R::waitingForDefaultInput, "waiting_for_default_input"},
        EnumEntry {R::waitingForPreferredInput, "waiting_for_preferred_input"},
        EnumEntry {R::waitingForPhysicalFormat, "waiting_for_physical_format"},
        EnumEntry {R::waitingForEngineInputFormat, "waiting_for_engine_input_format"},
    };
};

struct ZeroFrameDecision {
    bool shouldReport = false;
    std::optional<double> elapsedSeconds;
    int nextCount = 0;
    bool shouldCount = false;
    std::optional<QString> suppressionReason;

    SegmentWriter::ZeroFrameReport writerReport() const
    {
        return shouldReport ? SegmentWriter::ZeroFrameReport::report
                            : SegmentWriter::ZeroFrameReport::logOnly;
    }
};

// The device side of the capture coordinator: input readiness before a start and
// after a wake, the session input format, drain bookkeeping and the zero-frame
// policy. Works on the coordinator's shared state, on the GUI thread.
class CaptureCoordinatorDevices {
public:
    static constexpr double wakeDeviceCheckWindowSeconds = 1.5;
    static constexpr double minimumDrainTimeoutSeconds = 0.2;
    static constexpr int zeroFrameReportThreshold = 4;
    static constexpr double zeroFrameReportIntervalSeconds = 86400;
    static constexpr const char *zeroFrameLastReportKey = "Murmelo_SegmentZeroFrames_LastReport";

    CaptureCoordinatorDevices(CaptureCoordinatorState &state, const CaptureConfig &config, Clock &clock,
        std::shared_ptr<UserDefaults> defaults);

    double uptime() const;

    static StartInputReadiness evaluateStartInputReadiness(const std::optional<QString> &preferredUID,
        const std::optional<QString> &defaultUID, const std::optional<InputFormatSignature> &physicalFormat,
        bool engineInputFormatReady);
    // Polls every 50 ms for at most 0.4 s (0.9 s for a Bluetooth input).
    QCoro::Task<tl::expected<void, CaptureError>> waitForStartInputReadiness(
        std::optional<QString> preferredUID, bool inputIsBluetooth);
    // Refuses a start or resume shortly after a wake while the input has no device or format.
    QCoro::Task<tl::expected<void, CaptureError>> ensureDevicesReadyAfterWake(
        QString context, std::function<void(const QString &title, const QString &subtitle)> warnUser);

    // The input listed as default, as the manifest records it; unknown when none is.
    static QCoro::Task<DeviceInfo> resolveCurrentInputDevice();
    void refreshSessionInputFormat(const AudioInputGraph &graph);
    std::optional<InputFormatSignature> currentPhysicalInputSignature() const;

    double drainTimeout(const AudioInputGraph &graph) const;
    static void addCaptureBreadcrumb(const QString &message);

    ZeroFrameDecision zeroFrameDecision(
        const std::optional<QString> &stopReason, const std::optional<double> &bufferedSecondsAtStop) const;
    void handleZeroFrameResult(const ZeroFrameDecision &decision, const QString &context,
        const std::optional<double> &bufferedSecondsAtStop, bool didReceiveAudioBuffer);
    void resetConsecutiveZeroFrameSegments() { m_state.consecutiveZeroFrameSegments = 0; }

private:
    struct Observation {
        std::optional<QString> defaultUID;
        std::optional<InputFormatSignature> physicalFormat;
        bool engineFormatReady = false;
    };
    Observation observeInput() const;

    CaptureCoordinatorState &m_state;
    const CaptureConfig &m_config;
    Clock &m_clock;
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace murmelo
