#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Audio/Capture/CaptureConfig.h"
#include "Services/Audio/Capture/CaptureMode.h"
#include "Services/Audio/Capture/DeviceInfo.h"
#include "Services/Audio/Capture/SessionManifest.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

namespace murmelo {

class AudioInputGraph;
class CaptureAudioProcessor;

// The input format of a session: compared with later formats of the input.
struct InputFormatSignature {
    double sampleRate = 0;
    quint32 channelCount = 0;

    bool operator==(const InputFormatSignature &) const = default;
};

// What the buffer path of one session, on the capture thread, shares with the
// coordinator on the GUI thread. Only atomics cross the threads.
struct CaptureSessionFlags {
    std::atomic<bool> segmentOpeningAllowed {false}; // starting or recording, no stop requested
    std::atomic<bool> didReceiveAudioBuffer {false};
    std::atomic<bool> didSendAudioFrameToTranscription {false};
    std::atomic<double> firstAudioBufferUptime {NAN};
};

// The per-session fields of the capture coordinator, shared by the façade and its
// collaborators. GUI thread only, except through `flags`.
struct CaptureCoordinatorState {
    quint64 generation = 0; // bumped by every start; work of older sessions is ignored
    std::shared_ptr<CaptureSessionFlags> flags;

    std::unique_ptr<AudioInputGraph> audioGraph;
    std::shared_ptr<CaptureAudioProcessor> audioProcessor;
    bool hasSegmentWriter = false;
    std::optional<SessionManifest> currentManifest;
    std::optional<QString> currentSessionDirectory;
    DeviceInfo currentDevice = DeviceInfo::unknown();
    std::optional<QString> sessionInputDeviceUID;
    std::optional<InputFormatSignature> sessionInputFormat;
    std::optional<QDateTime> sessionStartTime;
    std::optional<double> sessionStartUptime;
    std::optional<double> lastConfigurationChangeUptime;
    std::optional<double> lastWakeUptime;
    bool didReportWakeDeviceNotReady = false;
    bool didRequestStop = false;
    std::optional<QString> requestedStopReason;
    int deviceReconfigurationCount = 0;
    bool isReconfiguringAudio = false;
    bool pendingReconfiguration = false;
    std::optional<double> lastOutputOnlyChangeUptime;
    std::optional<double> lastTapHealthLogUptime;
    qint64 tapRepairCount = 0; // repairs started in the current repair window
    std::optional<double> tapRepairWindowStartUptime;
    int consecutiveZeroFrameSegments = 0;
    bool shouldResumeAfterWake = false;
    std::optional<AnalyticsProperties> lastStartInputReadinessFailureMetadata;
};

} // namespace murmelo
