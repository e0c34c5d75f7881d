#pragma once

#include "Services/Audio/Capture/CaptureAudioBackend.h"

#include <QProcessEnvironment>
#include <QString>

namespace murmelo {

struct CaptureConfig {
    double segmentDurationTarget = 10.0;                    // seconds
    double flushInterval = 0.25;                            // seconds
    double bufferCapacitySeconds = 5.0;                     // seconds of audio in the ring
    double backpressureThreshold = 0.85;                    // ring fill fraction
    double tapBufferDurationMs = 100.0;                     // milliseconds
    double silenceTimeoutSeconds = 1.2;                     // seconds
    qint64 silenceMinBufferCount = 8;
    double silenceWarningWarmupSeconds = 3.0;               // seconds
    double silenceWarningReconfigurationGraceSeconds = 3.0; // seconds
    double stopDrainTimeoutSeconds = 2.0;                   // seconds
    CaptureAudioBackend captureBackend = CaptureAudioBackend::auhal;

    static const CaptureConfig &defaults();
    CaptureConfig withCaptureBackend(CaptureAudioBackend backend) const;

    // The configuration of this run: MURMELO_CAPTURE_BACKEND when it names a
    // backend; otherwise avAudioEngine when simulated test devices are present;
    // otherwise the defaults.
    static CaptureConfig fromEnvironment();
    static CaptureConfig fromEnvironment(const QProcessEnvironment &environment, bool simulatedDevicesPresent);

    bool operator==(const CaptureConfig &) const = default;
};

inline constexpr char sessionArchiveFileName[] = "archive.wav";

} // namespace murmelo
