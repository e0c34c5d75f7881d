#pragma once

#include "Platform/AudioFormat.h"
#include "Services/Audio/Capture/CaptureConfig.h"
#include "Services/Audio/Capture/CaptureError.h"
#include "Services/Audio/Capture/DeviceInfo.h"
#include "Services/Audio/Capture/SegmentInfo.h"
#include "Services/Audio/Capture/SegmentWriter.h"
#include "Services/Audio/Capture/SessionManifest.h"
#include "Services/Audio/Capture/SessionStore.h"
#include "Services/Audio/CaptureSegmentWriting.h"
#include "Support/Async/SerialExecutor.h"

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

// The capture coordinator's one serial path to the disk: the session store, the
// open session's segment writer and the session's manifest live on one thread of
// their own, and every change to the manifest is made there, one after the other,
// on the manifest as the previous change left it. So a rotation, a device event
// and a stop can no longer overwrite each other's entries.
//
// Work for a session carries that session's generation; work of a session that
// has ended (a late block of an old graph) finds another generation and does
// nothing.
class CaptureSessionFiles : public std::enable_shared_from_this<CaptureSessionFiles> {
public:
    // Whether a change that could not be written stays in the manifest.
    enum class OnWriteFailure { keepChange, dropChange };

    struct ManifestUpdate {
        SessionManifest manifest; // the manifest after the call, as the coordinator mirrors it
        tl::expected<void, CaptureError> written;
    };
    struct OpenedSegment {
        bool opened = false; // false: a segment was open already, or the session ended
        std::optional<SegmentInfo> segment;
        std::optional<SessionManifest> manifest; // when the manifest changed
    };
    struct ClosedSegment {
        std::optional<SegmentInfo> closed; // nothing when no segment was open
        std::optional<SessionManifest> manifest; // when the manifest was written
    };
    // The manifest change a close makes besides replacing the closed entry.
    using ManifestEdit = std::function<void(SessionManifest &)>;

    CaptureSessionFiles(SessionStore store, CaptureConfig config);
    ~CaptureSessionFiles();

    const QString &recordingsRoot() const { return m_store.recordingsRoot(); }
    QString sessionDirectory(const QString &sessionID) const { return m_store.sessionDirectory(sessionID); }

    // ---- the store (any session state) ----
    QCoro::Task<tl::expected<SessionStore::CreatedSession, CaptureError>> createSession(CaptureMode mode);
    QCoro::Task<tl::expected<void, CaptureError>> writeManifest(SessionManifest manifest, QString sessionID);
    // Deletes a session folder and its maintenance marker (an abandoned start).
    QCoro::Task<void> discardSession(QString sessionID);
    QCoro::Task<void> removeMaintenanceMarker(QString sessionID);
    QCoro::Task<tl::expected<QList<IncompleteSession>, CaptureFileError>> scanIncompleteSessions(
        std::optional<QString> excluding, CancellationToken cancellation);
    QCoro::Task<tl::expected<RecoveredSession, CaptureFileError>> recoverIncompleteSession(
        IncompleteSession session, CancellationToken cancellation);
    QCoro::Task<SessionStore::TempSegmentCleanupSummary> cleanupTempSegments(
        std::optional<QString> excluding);

    // ---- the open session ----
    // Makes `generation` the open session with its manifest and a new segment writer.
    QCoro::Task<void> attach(
        quint64 generation, QString sessionID, SessionManifest manifest, DeviceInfo device);
    // Ends the session of `generation` (nothing when another is open); an open
    // segment is dropped with its temporary file, as a crash would leave it.
    void detach(quint64 generation);
    // The device recorded into segments opened from now on.
    void setDevice(quint64 generation, DeviceInfo device);

    QCoro::Task<bool> hasOpenSegment(quint64 generation);
    // Opens a segment and appends its entry, unless one is open already.
    QCoro::Task<tl::expected<OpenedSegment, CaptureError>> openSegmentIfNeeded(
        quint64 generation, AudioFormat format);
    // Closes the open segment and opens the next one, replacing the closed entry and
    // appending the new one in one manifest write.
    QCoro::Task<tl::expected<std::optional<SessionManifest>, CaptureError>> rotateSegment(
        quint64 generation, AudioFormat format, SegmentWriter::ZeroFrameReport report);
    // Closes the open segment, replaces its entry, applies `edit` and writes the
    // manifest. A failed manifest write leaves the manifest as it was.
    QCoro::Task<tl::expected<ClosedSegment, CaptureError>> finalizeSegment(
        quint64 generation, SegmentWriter::ZeroFrameReport report, ManifestEdit edit = {});
    // Applies `edit` to the session's manifest and writes it.
    QCoro::Task<std::optional<ManifestUpdate>> updateManifest(
        quint64 generation, ManifestEdit edit, OnWriteFailure onFailure);
    QCoro::Task<void> recordDrainMetrics(quint64 generation, QString reason, double timeoutSeconds,
        double bufferedSeconds, double tapSlackSeconds, QDateTime recordedAt);
    QCoro::Task<void> markFlushed(quint64 generation);

    // What the session's audio processor writes through: bound to one session.
    std::shared_ptr<CaptureSegmentWriting> segmentSink(quint64 generation);

    // Waits until everything queued so far has run (tests, benchmarks).
    void drain() { m_queue.drain(); }

private:
    class SegmentSink;
    struct OpenSession {
        quint64 generation = 0;
        QString sessionID;
        SessionManifest manifest;
        DeviceInfo device;
        std::unique_ptr<SegmentWriter> writer;
    };

    // Queue thread only.
    OpenSession *session(quint64 generation);
    tl::expected<bool, CaptureError> writeIfActive(
        quint64 generation, const std::shared_ptr<const std::vector<float>> &samples, qint64 count);
    static void replaceEntry(SessionManifest &manifest, const SegmentInfo &closed);

    SessionStore m_store;
    const CaptureConfig m_config;
    std::unique_ptr<OpenSession> m_session; // queue thread only
    SerialExecutor m_queue;
};

} // namespace murmelo
