#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Audio/Capture/CaptureError.h"
#include "Services/Audio/Capture/CaptureFileError.h"
#include "Services/Audio/Capture/CaptureMode.h"
#include "Services/Audio/Capture/IncompleteSession.h"
#include "Services/Audio/Capture/ManifestEvent.h"
#include "Services/Audio/Capture/RecoveredSession.h"
#include "Services/Audio/Capture/SegmentInfo.h"
#include "Services/Audio/Capture/SessionManifest.h"
#include "Support/Async/CancellationToken.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <tl/expected.hpp>

namespace murmelo {

// Owns the recordings folder: one folder per capture session with its
// "manifest.json" and "segments/", plus the maintenance index (".maintenance/")
// that lets scans visit only the sessions that may need work.
//
// One thread uses a store at a time; no call waits for anything but the disk.
// Session ids are checked before they become part of a path (isValidSessionID),
// and a path read from a manifest is only followed when it stays inside its
// session folder; anything else is refused, logged and reported.
class SessionStore {
public:
    struct TempSegmentCleanupSummary {
        qint64 sessionsScanned = 0;
        qint64 tempFilesFound = 0;
        qint64 tempFilesRecovered = 0;
        qint64 tempFilesDeleted = 0;
        qint64 errors = 0;
        // Session folders without a manifest that were removed whole.
        qint64 orphanFoldersRemoved = 0;

        bool hasActivity() const
        {
            return tempFilesFound > 0 || tempFilesRecovered > 0 || tempFilesDeleted > 0 || errors > 0
                || orphanFoldersRemoved > 0;
        }
        bool operator==(const TempSegmentCleanupSummary &) const = default;
    };

    struct CreatedSession {
        QString sessionID;
        SessionManifest manifest;
    };

    // The default recordings folder of the application.
    SessionStore();
    // Nothing is created until the first session.
    explicit SessionStore(const QString &recordingsRoot);

    const QString &recordingsRoot() const { return m_root; }

    QString maintenanceSessionsDirectory() const { return maintenanceSessionsDirectory(m_root); }
    QString maintenanceIndexReadyURL() const { return maintenanceIndexReadyURL(m_root); }
    QString maintenanceMarkerURL(const QString &sessionID) const
    {
        return maintenanceMarkerURL(sessionID, m_root);
    }
    QString sessionDirectory(const QString &sessionID) const;
    QString segmentsDirectory(const QString &sessionID) const;
    QString manifestURL(const QString &sessionID) const;
    QString tempManifestURL(const QString &sessionID) const;

    tl::expected<CreatedSession, CaptureError> createSession(CaptureMode mode);
    // The only writer of "manifest.json": stamps lastUpdatedAt on a copy, writes
    // "manifest.json.tmp" whole, reads it back, then renames it into place.
    tl::expected<void, CaptureError> writeManifest(const SessionManifest &manifest, const QString &sessionID);
    tl::expected<void, CaptureFileError> markRecoverySurfaced(const QString &sessionID);
    tl::expected<SessionManifest, CaptureFileError> loadManifest(const QString &sessionID) const;
    // The record stays in `manifest` when the write fails.
    tl::expected<void, CaptureError> appendSegment(
        const SegmentInfo &segment, SessionManifest &manifest, const QString &sessionID);
    tl::expected<void, CaptureError> appendEvent(
        const ManifestEvent &event, SessionManifest &manifest, const QString &sessionID);

    void addMaintenanceMarker(const QString &sessionID);
    void removeMaintenanceMarker(const QString &sessionID) { removeMaintenanceMarker(sessionID, m_root); }
    void updateMaintenanceMarker(const SessionManifest &manifest, const QString &sessionID);
    void markMaintenanceIndexReady();

    // Sessions interrupted while active or paused, leaving `excluding` out.
    tl::expected<QList<IncompleteSession>, CaptureFileError> scanIncompleteSessions(
        const std::optional<QString> &excluding,
        const CancellationToken &cancellation = CancellationToken::none());
    std::optional<SessionManifest> decodeManifestForRecoveryScan(
        const QString &manifestPath, const QString &sessionDirectory);
    // Promotes readable temporary files, marks the rest corrupt and leaves the
    // session paused with a "recovery_scan" event.
    tl::expected<RecoveredSession, CaptureFileError> recoverIncompleteSession(
        const IncompleteSession &session, const CancellationToken &cancellation = CancellationToken::none());
    tl::expected<void, CaptureFileError> deleteSession(const QString &sessionID);

    // Clears temporary segment files of finished segments and session folders that
    // never got a manifest (after seven days). A temporary file that may be the
    // only copy of some audio is kept, and so is a folder without a manifest that
    // holds an audio file or a manifest temporary.
    TempSegmentCleanupSummary cleanupTempSegments(const std::optional<QString> &excluding,
        const CancellationToken &cancellation = CancellationToken::none());

    static QString maintenanceDirectory(const QString &root);
    static QString maintenanceSessionsDirectory(const QString &root);
    static QString maintenanceIndexReadyURL(const QString &root);
    static QString maintenanceMarkerURL(const QString &sessionID, const QString &root);
    // Never fails; safe to call from any thread.
    static void removeMaintenanceMarker(const QString &sessionID, const QString &root);

    static std::optional<QDateTime> latestEventDate(
        ManifestEvent::EventType type, const SessionManifest &manifest);
    static bool needsMaintenance(const SessionManifest &manifest);
    static bool needsRecovery(const SessionManifest &manifest);
    static bool hasInterruptedSegment(const SessionManifest &manifest);

    // A stored segment path as a file path: absolute when it begins with "/",
    // otherwise relative to the session folder. Nothing when the result would not
    // lie inside the session folder (empty text, "..", an outside absolute path).
    static std::optional<QString> resolveSegmentFile(const QString &stored, const QString &sessionDirectory);
    // 1 to 64 characters of letters, digits, "-" and "_": our ids are upper-case
    // UUIDs; anything that could name another folder ("", ".", "..", "a/b") is refused.
    static bool isValidSessionID(const QString &sessionID);

private:
    // writeManifest(), giving back the copy that was written.
    tl::expected<SessionManifest, CaptureError> writeStampedManifest(
        const SessionManifest &manifest, const QString &sessionID);
    tl::expected<QList<IncompleteSession>, CaptureFileError> scanIncompleteSessionsFromIndex(
        const std::optional<QString> &excluding, const CancellationToken &cancellation);
    tl::expected<QList<IncompleteSession>, CaptureFileError> scanIncompleteSessionsInRoot(
        const std::optional<QString> &excluding, const CancellationToken &cancellation);
    // The manifest of a listed session folder, or nothing (logged) when it cannot be
    // decoded or claims another session id.
    std::optional<SessionManifest> readScannedManifest(const QString &sessionID, const QString &operation);
    // The entries of a folder the clean-up walks; a failure is logged and counted.
    std::optional<QStringList> listForCleanup(
        const QString &folder, const QString &what, TempSegmentCleanupSummary &summary) const;
    void cleanupTempSegments(const QString &sessionDirectory, const QString &sessionID,
        const QDateTime &orphanCutoff, TempSegmentCleanupSummary &summary);
    void cleanupOrphan(const QString &sessionDirectory, const QString &sessionID,
        const QDateTime &orphanCutoff, TempSegmentCleanupSummary &summary);
    void cleanupSegment(
        SegmentInfo &segment, const QString &sessionDirectory, TempSegmentCleanupSummary &summary);
    void recoverSegment(SegmentInfo &segment, const QString &sessionDirectory);

    QString m_root;
};

} // namespace murmelo
