#pragma once

#include "Services/Meetings/MeetingArtifactFailure.h"
#include "Services/Meetings/MeetingArtifactManifest.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

class MeetingArtifactFiles;

// Brings meetings cut off while recording (a crash, a forced quit, a power loss)
// back as failed meetings whose audio is in place and measured. Runs on the store's
// thread, inside the store's file work.
namespace MeetingRecordingRecovery {

inline const QString failureCode = QStringLiteral("meeting_recording_recovered");
inline const QString failureMessage
    = QStringLiteral("Recovered from an interrupted meeting recording. Use Retry Transcript to process it.");

// The identifiers of the manifests rewritten, newest first; stops at the first error.
MeetingArtifactResult<QList<QUuid>> recoverInterruptedMeetings(
    MeetingArtifactFiles &files, const std::optional<QUuid> &excluding);
// True when the manifest was rewritten. A meeting this process is recording, or one
// not in status recording, is left alone.
MeetingArtifactResult<bool> recoverInterruptedRecording(
    MeetingArtifactFiles &files, const MeetingArtifactManifest &manifest);
// Frames divided by the rate, in whole milliseconds (halves away from zero); none
// when the file is missing, not audio, or has no usable rate.
std::optional<qint64> measuredDurationMs(const QString &path);
// base.ext -> base.tmp.ext in the same folder; a name without an extension gets ".tmp".
QString temporaryURL(const QString &path);

} // namespace MeetingRecordingRecovery

} // namespace murmelo
