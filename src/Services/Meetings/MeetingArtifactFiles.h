#pragma once

#include "Services/Meetings/MeetingArtifactFailure.h"
#include "Services/Meetings/MeetingArtifactManifest.h"
#include "Services/Meetings/MeetingDiagnosticsTimings.h"
#include "Services/Meetings/MeetingSpeakerHint.h"
#include "Services/Meetings/MeetingTranscriptWord.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

// The file work of MeetingArtifactStore, done synchronously on the store's own
// thread: nothing else touches this object, so its checks, folder creation and
// writes are never interleaved with another operation.
class MeetingArtifactFiles {
public:
    // The root with its links resolved; nothing is created here.
    explicit MeetingArtifactFiles(const QString &rootDirectory);

    const QString &rootDirectory() const { return m_root; }
    QString meetingDirectory(const QUuid &meetingID) const;
    QString manifestURL(const QUuid &meetingID) const;

    MeetingArtifactResult<QList<MeetingArtifactManifest>> listManifests();
    MeetingArtifactResult<MeetingArtifactManifest> createMeeting(
        const QUuid &meetingID, const std::optional<QString> &title, const QDateTime &createdAt);
    void endRecording(const QUuid &meetingID) { m_liveMeetings.remove(meetingID); }
    bool isRecordedInThisProcess(const QUuid &meetingID) const { return m_liveMeetings.contains(meetingID); }
    MeetingArtifactResult<void> deleteMeeting(const QUuid &meetingID);
    MeetingArtifactResult<MeetingArtifactManifest> readManifest(const QUuid &meetingID);
    MeetingArtifactResult<void> writeManifest(const MeetingArtifactManifest &manifest);

    MeetingArtifactResult<QString> writeWords(
        const QList<MeetingTranscriptWord> &words, const QUuid &meetingID);
    MeetingArtifactResult<QList<MeetingTranscriptWord>> readWords(
        const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<QString> writeSpeakerHints(
        const QList<MeetingSpeakerHint> &hints, const QUuid &meetingID);
    MeetingArtifactResult<QList<MeetingSpeakerHint>> readSpeakerHints(
        const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<QString> writeTimings(
        const MeetingDiagnosticsTimings &timings, const QUuid &meetingID);
    MeetingArtifactResult<MeetingDiagnosticsTimings> readTimings(
        const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<QString> writeData(
        const QByteArray &data, const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<QString> readText(const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<QString> artifactURL(const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<QString> audioArtifactURL(const QString &fileName, const QUuid &meetingID);

    MeetingArtifactResult<void> requireMeeting(const QUuid &meetingID);

private:
    MeetingArtifactResult<void> createMeetingDirectories(const QUuid &meetingID);
    MeetingArtifactResult<void> writeAtomically(
        const QByteArray &data, const QString &target, const QString &folder);
    MeetingArtifactResult<QString> writeFixed(
        const QByteArray &data, const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<QJsonDocument> readDocument(const QString &relativePath, const QUuid &meetingID);
    MeetingArtifactResult<MeetingArtifactManifest> readManifestAt(
        const QString &manifestPath, const QString &folder);
    void reportUnreadable(const QString &folderName, const MeetingArtifactFailure &failure);

    QString m_root;
    // Meetings this process created and is still recording: recovery never takes them.
    QSet<QUuid> m_liveMeetings;
    // Folders whose unreadable manifest was already reported in this run.
    QSet<QString> m_reportedFolders;
};

} // namespace murmelo
