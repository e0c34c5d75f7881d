#pragma once

#include <QString>

namespace murmelo {

// The fixed limits the application declares for recordings.
namespace RecordingLimitsContract {
inline constexpr int version = 1;

namespace CloudLiveTranscription {
inline constexpr double maxRecordingSeconds = 900.0;
inline const QString &warningMessage()
{
    static const QString message = QStringLiteral("Cloud transcription is limited to 15 minutes.");
    return message;
}
} // namespace CloudLiveTranscription
} // namespace RecordingLimitsContract

} // namespace murmelo
