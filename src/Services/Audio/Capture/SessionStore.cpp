#include "Services/Audio/Capture/SessionStore.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Audio/Capture/CaptureFileSystem.h"
#include "Services/Audio/Capture/PlatformError.h"
#include "Services/Audio/Capture/SegmentFileRepair.h"
#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace murmelo {

namespace {

const QString surface = QStringLiteral("session_store");

struct StoreReport {
    QString code;
    QString message;
    QString operation;
    bool retryable = false;
    std::optional<UnderlyingError> underlying;
    AnalyticsProperties extra;
    TrackedError::Severity severity = TrackedError::Severity::error;
    ReportLogging logging = ReportLogging::log;
};

void report(const StoreReport &r, const char *function)
{
    ErrorReporter::report(TrackedError::audio({.code = r.code,
                              .message = r.message,
                              .operation = r.operation,
                              .surface = surface,
                              .severity = r.severity,
                              .retryable = r.retryable,
                              .underlyingError = r.underlying,
                              .breadcrumbs = {},
                              .extraProperties = r.extra}),
        std::nullopt, r.logging, function);
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// A refused session id is reported once where it is refused.
void reportRejectedSessionID(const QString &sessionID, const QString &operation, const char *function)
{
    report({.code = QStringLiteral("capture_session_id_rejected"),
               .message = QStringLiteral("Refused an invalid capture session id"),
               .operation = operation,
               .retryable = false,
               .extra = {{QStringLiteral("session_id"),
                   sanitizedAnalyticsString(sessionID, QStringLiteral("unknown"), 64)}},
               .severity = TrackedError::Severity::warning},
        function);
}

CaptureError rejectedID()
{
    return CaptureError::manifestWriteFailed(QStringLiteral("Invalid session id"));
}

UnderlyingError rejectedIDError()
{
    return platformError::refusedPath(QStringLiteral("Invalid session id"));
}

void reportRejectedSegmentPath(const SegmentInfo &segment, const QString &sessionDirectory,
    const QString &operation, const char *function)
{
    report({.code = QStringLiteral("capture_segment_path_rejected"),
               .message = QStringLiteral("Refused a segment path outside its session folder"),
               .operation = operation,
               .retryable = false,
               .extra = {{QStringLiteral("segment_index"), segment.index},
                   {QStringLiteral("session_directory"),
                       sanitizedAnalyticsString(fileName(sessionDirectory), QStringLiteral("unknown"), 96)}},
               .severity = TrackedError::Severity::warning},
        function);
}

// A manifest that names another session would send recovery into that
// session's folder; it is refused rather than followed.
void reportForeignManifest(const QString &sessionID, const QString &operation, const char *function)
{
    report({.code = QStringLiteral("capture_session_manifest_rejected"),
               .message = QStringLiteral("Capture session manifest names another session"),
               .operation = operation,
               .retryable = false,
               .extra = {{QStringLiteral("session_directory"),
                   sanitizedAnalyticsString(sessionID, QStringLiteral("unknown"), 96)}},
               .severity = TrackedError::Severity::warning,
               .logging = ReportLogging::silent},
        function);
}

// The stored path as a file we may move, replace or delete: inside the session
// folder after links are resolved, and not a link itself.
std::optional<QString> resolveForChange(const QString &stored, const QString &sessionDirectory)
{
    const auto path = SessionStore::resolveSegmentFile(stored, sessionDirectory);
    if (!path)
        return std::nullopt;
    const QString base = QFileInfo(sessionDirectory).canonicalFilePath();
    if (base.isEmpty())
        return std::nullopt;
    const QString parent = QFileInfo(QFileInfo(*path).path()).canonicalFilePath();
    if (!parent.isEmpty() && parent != base && !parent.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    if (CaptureFileSystem::isSymbolicLink(*path))
        return std::nullopt;
    return path;
}

struct ProbedAudio {
    qint64 frames = 0;
    double sampleRate = 0;
};

tl::expected<ProbedAudio, UnderlyingError> probe(const QString &path)
{
    auto file = AudioFile::openForReading(path);
    if (!file)
        return tl::unexpected(file.error());
    return ProbedAudio {file->length(), file->sampleRate()};
}

// The file of a segment that was still being written. Its header is first brought in
// line with a file cut short, so that every whole frame that survived is found.
tl::expected<ProbedAudio, UnderlyingError> probeInterrupted(const QString &path, qint64 segmentIndex)
{
    const auto fitted = SegmentFileRepair::fitDataChunkToFile(path);
    if (!fitted)
        Logger::warning(QStringLiteral("Could not check the length of segment %1 (%2): %3")
                            .arg(segmentIndex)
                            .arg(fileName(path), fitted.error().localizedDescription),
            LogCategory::audio);
    else if (fitted->repaired)
        Logger::warning(QStringLiteral("Segment %1 (%2) was cut short: its header claimed %3 bytes of audio; "
                                       "kept the %4 whole frames that remain")
                            .arg(segmentIndex)
                            .arg(fileName(path))
                            .arg(fitted->claimedBytes)
                            .arg(fitted->keptFrames),
            LogCategory::audio);
    return probe(path);
}

// Opens the temporary file to learn its length, then renames it over the final name.
tl::expected<ProbedAudio, UnderlyingError> promote(
    const QString &tempPath, const QString &finalPath, qint64 segmentIndex)
{
    const auto audio = probeInterrupted(tempPath, segmentIndex);
    if (!audio)
        return audio;
    if (auto moved = CaptureFileSystem::moveReplacing(tempPath, finalPath); !moved)
        return tl::unexpected(moved.error());
    return audio;
}

// What in a folder without a manifest must not be deleted with it: an audio file
// (a segment, its temporary file, an archive) or a manifest temporary, which may hold
// the only description of the session. Nothing when there is none.
tl::expected<std::optional<QString>, UnderlyingError> findKeptOrphanContent(
    const QString &folder, int depth = 0)
{
    auto names = CaptureFileSystem::listDirectory(folder, CaptureFileSystem::HiddenEntries::include);
    if (!names)
        return tl::unexpected(names.error());
    for (const QString &name : *names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (CaptureFileSystem::isDirectory(path)) {
            // Our folders are one level deep; a deep tree is kept rather than walked.
            if (depth >= 8)
                return QStringLiteral("a deep folder tree");
            auto inside = findKeptOrphanContent(path, depth + 1);
            if (!inside || *inside)
                return inside;
            continue;
        }
        const QString lower = name.toLower();
        if (lower.contains(QLatin1String("manifest.json")))
            return QStringLiteral("a manifest temporary (%1)").arg(name);
        if (lower.contains(QLatin1String(".caf")) || lower.contains(QLatin1String(".wav")))
            return QStringLiteral("an audio file (%1)").arg(name);
    }
    return std::nullopt;
}

bool hasUsableTempFile(const SegmentInfo &segment)
{
    return segment.tempFile && !segment.tempFile->isEmpty();
}

} // namespace

SessionStore::SessionStore()
    : SessionStore(AppPaths::recordingsDirectory())
{
}

SessionStore::SessionStore(const QString &recordingsRoot)
    : m_root(QDir::cleanPath(recordingsRoot))
{
}

QString SessionStore::sessionDirectory(const QString &sessionID) const
{
    return m_root + QLatin1Char('/') + sessionID;
}

QString SessionStore::segmentsDirectory(const QString &sessionID) const
{
    return sessionDirectory(sessionID) + QStringLiteral("/segments");
}

QString SessionStore::manifestURL(const QString &sessionID) const
{
    return sessionDirectory(sessionID) + QStringLiteral("/manifest.json");
}

QString SessionStore::tempManifestURL(const QString &sessionID) const
{
    return sessionDirectory(sessionID) + QStringLiteral("/manifest.json.tmp");
}

QString SessionStore::maintenanceDirectory(const QString &root)
{
    return QDir::cleanPath(root) + QStringLiteral("/.maintenance");
}

QString SessionStore::maintenanceSessionsDirectory(const QString &root)
{
    return maintenanceDirectory(root) + QStringLiteral("/sessions");
}

QString SessionStore::maintenanceIndexReadyURL(const QString &root)
{
    return maintenanceDirectory(root) + QStringLiteral("/index-v1.ready");
}

QString SessionStore::maintenanceMarkerURL(const QString &sessionID, const QString &root)
{
    return maintenanceSessionsDirectory(root) + QLatin1Char('/') + sessionID;
}

bool SessionStore::isValidSessionID(const QString &sessionID)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(sessionID).hasMatch();
}

std::optional<QString> SessionStore::resolveSegmentFile(
    const QString &stored, const QString &sessionDirectory)
{
    if (stored.isEmpty() || stored.contains(QChar(u'\0')))
        return std::nullopt;
    const QString base = QDir::cleanPath(sessionDirectory);
    const QString candidate = stored.startsWith(QLatin1Char('/'))
        ? QDir::cleanPath(stored)
        : QDir::cleanPath(base + QLatin1Char('/') + stored);
    if (!candidate.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    return candidate;
}

// MARK: - Creation and manifest writes

tl::expected<SessionStore::CreatedSession, CaptureError> SessionStore::createSession(CaptureMode mode)
{
    const QString sessionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (auto made = CaptureFileSystem::makePath(segmentsDirectory(sessionID)); !made) {
        report({.code = QStringLiteral("session_directory_create_failed"),
                   .message = QStringLiteral("Failed to create session directory"),
                   .operation = QStringLiteral("create_session"),
                   .retryable = true,
                   .underlying = made.error(),
                   .extra = {{QStringLiteral("session_id"), sessionID}}},
            "SessionStore::createSession");
        return tl::unexpected(CaptureError::sessionCreationFailed(made.error().localizedDescription));
    }

    SessionManifest manifest = SessionManifest::create(sessionID, mode);
    if (auto written = writeManifest(manifest, sessionID); !written) {
        CaptureFileSystem::removeTree(sessionDirectory(sessionID));
        removeMaintenanceMarker(sessionID, m_root);
        return tl::unexpected(written.error());
    }
    Logger::info(QStringLiteral("Created session %1 at %2").arg(sessionID, sessionDirectory(sessionID)),
        LogCategory::audio);
    return CreatedSession {sessionID, manifest};
}

tl::expected<void, CaptureError> SessionStore::writeManifest(
    const SessionManifest &manifest, const QString &sessionID)
{
    auto written = writeStampedManifest(manifest, sessionID);
    if (!written)
        return tl::unexpected(written.error());
    return {};
}

tl::expected<SessionManifest, CaptureError> SessionStore::writeStampedManifest(
    const SessionManifest &manifest, const QString &sessionID)
{
    static const char *function = "SessionStore::writeManifest";
    if (!isValidSessionID(sessionID)) {
        reportRejectedSessionID(sessionID, QStringLiteral("write_manifest"), function);
        return tl::unexpected(rejectedID());
    }
    SessionManifest stamped = manifest;
    stamped.lastUpdatedAt = QDateTime::currentDateTimeUtc();
    const auto encoded = stamped.encodedData();
    if (!encoded)
        return tl::unexpected(CaptureError::manifestWriteFailed(
            QStringLiteral("Encoding failed: ") + encoded.error().localizedDescription));

    const QString directory = sessionDirectory(sessionID);
    if (!CaptureFileSystem::isDirectory(directory)) {
        AnalyticsProperties properties {
            {QStringLiteral("session_id"),
                sanitizedAnalyticsString(sessionID, QStringLiteral("unknown"), 64)},
            {QStringLiteral("session_dir_exists"), CaptureFileSystem::exists(directory)},
            {QStringLiteral("session_dir_is_directory"), CaptureFileSystem::isDirectory(directory)},
            {QStringLiteral("recordings_root_exists"), CaptureFileSystem::exists(m_root)},
            {QStringLiteral("segment_count"), qint64(stamped.segments.size())},
            {QStringLiteral("closed_segments"),
                qint64(std::count_if(stamped.segments.begin(), stamped.segments.end(),
                    [](const SegmentInfo &s) { return isUsable(s.status); }))},
            {QStringLiteral("session_age_seconds"),
                double(stamped.createdAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0},
        };
        if (const auto free = CaptureFileSystem::availableBytes(m_root))
            properties.insert(QStringLiteral("disk_free_bytes"), *free);
        report({.code = QStringLiteral("manifest_session_dir_missing"),
                   .message = QStringLiteral("Session directory missing when writing manifest"),
                   .operation = QStringLiteral("write_manifest"),
                   .retryable = true,
                   .extra = properties},
            function);
        return tl::unexpected(CaptureError::manifestWriteFailed(QStringLiteral("Session directory missing")));
    }

    const QString temporary = tempManifestURL(sessionID);
    if (auto written = writeFileAtomically(temporary, *encoded); !written) {
        const UnderlyingError error {
            QString::fromLatin1(platformError::posixDomain), 0, written.error().details};
        report({.code = QStringLiteral("manifest_temp_write_failed"),
                   .message = QStringLiteral("Failed to write temp manifest"),
                   .operation = QStringLiteral("write_manifest"),
                   .retryable = true,
                   .underlying = error},
            function);
        return tl::unexpected(
            CaptureError::manifestWriteFailed(QStringLiteral("Write failed: ") + error.localizedDescription));
    }

    auto readBack = CaptureFileSystem::readWholeFile(temporary);
    std::optional<UnderlyingError> validationError;
    if (!readBack)
        validationError = readBack.error();
    else if (auto decoded = SessionManifest::decode(*readBack); !decoded)
        validationError = decoded.error();
    if (validationError) {
        CaptureFileSystem::removeFile(temporary);
        report({.code = QStringLiteral("manifest_validation_failed"),
                   .message = QStringLiteral("Manifest validation failed"),
                   .operation = QStringLiteral("write_manifest"),
                   .retryable = false,
                   .underlying = validationError},
            function);
        return tl::unexpected(CaptureError::manifestWriteFailed(
            QStringLiteral("Validation failed: ") + validationError->localizedDescription));
    }

    // rename(2) replaces the old manifest in one step, so a reader or a crash sees
    // the old or the new one, never neither. The second attempt re-creates the
    // folder first in case something removed it in between.
    std::optional<UnderlyingError> lastError;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        CaptureFileSystem::makePath(directory);
        auto moved = CaptureFileSystem::moveReplacing(temporary, manifestURL(sessionID));
        if (moved) {
            lastError.reset();
            break;
        }
        lastError = moved.error();
    }
    if (lastError) {
        CaptureFileSystem::removeFile(temporary);
        report({.code = QStringLiteral("manifest_move_failed"),
                   .message = QStringLiteral("Failed to move manifest to final path"),
                   .operation = QStringLiteral("write_manifest"),
                   .retryable = true,
                   .underlying = lastError},
            function);
        return tl::unexpected(CaptureError::manifestWriteFailed(
            QStringLiteral("Move failed: ") + lastError->localizedDescription));
    }
    updateMaintenanceMarker(stamped, sessionID);
    return stamped;
}

tl::expected<SessionManifest, CaptureFileError> SessionStore::loadManifest(const QString &sessionID) const
{
    if (!isValidSessionID(sessionID)) {
        reportRejectedSessionID(sessionID, QStringLiteral("load_manifest"), "SessionStore::loadManifest");
        return tl::unexpected(CaptureFileError(rejectedIDError()));
    }
    auto data = CaptureFileSystem::readWholeFile(manifestURL(sessionID));
    if (!data)
        return tl::unexpected(CaptureFileError(data.error()));
    auto manifest = SessionManifest::decode(*data);
    if (!manifest)
        return tl::unexpected(CaptureFileError(manifest.error()));
    return *manifest;
}

tl::expected<void, CaptureError> SessionStore::appendSegment(
    const SegmentInfo &segment, SessionManifest &manifest, const QString &sessionID)
{
    manifest.segments.append(segment);
    return writeManifest(manifest, sessionID);
}

tl::expected<void, CaptureError> SessionStore::appendEvent(
    const ManifestEvent &event, SessionManifest &manifest, const QString &sessionID)
{
    manifest.events.append(event);
    return writeManifest(manifest, sessionID);
}

tl::expected<void, CaptureFileError> SessionStore::markRecoverySurfaced(const QString &sessionID)
{
    auto manifest = loadManifest(sessionID);
    if (!manifest)
        return tl::unexpected(manifest.error());
    const auto scan = latestEventDate(ManifestEvent::EventType::recoveryScan, *manifest);
    const auto surfaced = latestEventDate(ManifestEvent::EventType::recoverySurfaced, *manifest);
    if (!scan)
        return {};
    if (surfaced && *surfaced >= *scan)
        return {};
    manifest->events.append(ManifestEvent::create(ManifestEvent::EventType::recoverySurfaced));
    if (auto written = writeManifest(*manifest, sessionID); !written)
        return tl::unexpected(CaptureFileError(written.error()));
    return {};
}

// MARK: - Maintenance index

void SessionStore::addMaintenanceMarker(const QString &sessionID)
{
    if (!isValidSessionID(sessionID))
        return;
    const QString marker = maintenanceMarkerURL(sessionID);
    if (CaptureFileSystem::exists(marker))
        return;
    CaptureFileSystem::makePath(maintenanceSessionsDirectory());
    CaptureFileSystem::createEmptyFile(marker);
}

void SessionStore::removeMaintenanceMarker(const QString &sessionID, const QString &root)
{
    if (!isValidSessionID(sessionID))
        return;
    const QString marker = maintenanceMarkerURL(sessionID, root);
    if (CaptureFileSystem::exists(marker) || CaptureFileSystem::isSymbolicLink(marker))
        CaptureFileSystem::removeFile(marker);
}

void SessionStore::updateMaintenanceMarker(const SessionManifest &manifest, const QString &sessionID)
{
    if (needsMaintenance(manifest))
        addMaintenanceMarker(sessionID);
    else
        removeMaintenanceMarker(sessionID);
}

void SessionStore::markMaintenanceIndexReady()
{
    CaptureFileSystem::makePath(maintenanceDirectory(m_root));
    const QString ready = maintenanceIndexReadyURL();
    CaptureFileSystem::removeFile(ready);
    CaptureFileSystem::createEmptyFile(ready);
}

std::optional<QDateTime> SessionStore::latestEventDate(
    ManifestEvent::EventType type, const SessionManifest &manifest)
{
    std::optional<QDateTime> latest;
    for (const ManifestEvent &event : manifest.events) {
        if (event.type == type && (!latest || event.t > *latest))
            latest = event.t;
    }
    return latest;
}

bool SessionStore::needsMaintenance(const SessionManifest &manifest)
{
    if (needsRecovery(manifest) || manifest.status == SessionStatus::active)
        return true;
    return std::any_of(manifest.segments.begin(), manifest.segments.end(), hasUsableTempFile);
}

bool SessionStore::needsRecovery(const SessionManifest &manifest)
{
    if (manifest.status != SessionStatus::active && manifest.status != SessionStatus::paused)
        return false;
    if (hasInterruptedSegment(manifest))
        return true;
    const auto scan = latestEventDate(ManifestEvent::EventType::recoveryScan, manifest);
    const auto surfaced = latestEventDate(ManifestEvent::EventType::recoverySurfaced, manifest);
    const bool unsurfaced = scan && (!surfaced || *surfaced < *scan);
    if (unsurfaced
        && std::any_of(manifest.segments.begin(), manifest.segments.end(),
            [](const SegmentInfo &s) { return s.status == SegmentStatus::recovered; }))
        return true;
    return std::any_of(manifest.segments.begin(), manifest.segments.end(), [&scan](const SegmentInfo &s) {
        if (s.status != SegmentStatus::closed)
            return false;
        return !scan || s.endedAt.value_or(s.startedAt) > *scan;
    });
}

bool SessionStore::hasInterruptedSegment(const SessionManifest &manifest)
{
    if (manifest.status != SessionStatus::active && manifest.status != SessionStatus::paused)
        return false;
    return std::any_of(manifest.segments.begin(), manifest.segments.end(),
        [](const SegmentInfo &s) { return s.status == SegmentStatus::writing && hasUsableTempFile(s); });
}

// MARK: - Scan, recovery and deletion

tl::expected<QList<IncompleteSession>, CaptureFileError> SessionStore::scanIncompleteSessions(
    const std::optional<QString> &excluding, const CancellationToken &cancellation)
{
    if (cancellation.isCancelled())
        return tl::unexpected(CaptureFileError(platformError::cancellation()));
    if (!CaptureFileSystem::exists(m_root))
        return QList<IncompleteSession> {};
    if (CaptureFileSystem::exists(maintenanceIndexReadyURL()))
        return scanIncompleteSessionsFromIndex(excluding, cancellation);
    return scanIncompleteSessionsInRoot(excluding, cancellation);
}

tl::expected<QList<IncompleteSession>, CaptureFileError> SessionStore::scanIncompleteSessionsFromIndex(
    const std::optional<QString> &excluding, const CancellationToken &cancellation)
{
    const QString markers = maintenanceSessionsDirectory();
    if (!CaptureFileSystem::exists(markers))
        return QList<IncompleteSession> {};
    auto names = CaptureFileSystem::listDirectory(markers);
    if (!names)
        return tl::unexpected(CaptureFileError(names.error()));
    QList<IncompleteSession> result;
    for (const QString &sessionID : *names) {
        if (cancellation.isCancelled())
            return tl::unexpected(CaptureFileError(platformError::cancellation()));
        if (excluding && sessionID == *excluding)
            continue;
        if (!isValidSessionID(sessionID)) {
            CaptureFileSystem::removeFile(markers + QLatin1Char('/') + sessionID);
            continue;
        }
        const QString directory = sessionDirectory(sessionID);
        if (!CaptureFileSystem::isDirectory(directory)) {
            removeMaintenanceMarker(sessionID);
            continue;
        }
        if (!CaptureFileSystem::exists(manifestURL(sessionID)))
            continue;
        const auto manifest = readScannedManifest(sessionID, QStringLiteral("scan_incomplete_sessions"));
        if (!manifest)
            continue;
        if (needsRecovery(*manifest))
            result.append({manifest->sessionID, directory, *manifest});
        else if (!needsMaintenance(*manifest))
            removeMaintenanceMarker(sessionID);
    }
    return result;
}

tl::expected<QList<IncompleteSession>, CaptureFileError> SessionStore::scanIncompleteSessionsInRoot(
    const std::optional<QString> &excluding, const CancellationToken &cancellation)
{
    auto names = CaptureFileSystem::listDirectory(m_root);
    if (!names)
        return tl::unexpected(CaptureFileError(names.error()));
    QList<IncompleteSession> result;
    for (const QString &sessionID : *names) {
        if (cancellation.isCancelled())
            return tl::unexpected(CaptureFileError(platformError::cancellation()));
        const QString directory = sessionDirectory(sessionID);
        if (!CaptureFileSystem::isDirectory(directory))
            continue;
        if (excluding && sessionID == *excluding)
            continue;
        // Folders we never named (another program's, or damaged names) are left alone.
        if (!isValidSessionID(sessionID))
            continue;
        if (!CaptureFileSystem::exists(manifestURL(sessionID))) {
            addMaintenanceMarker(sessionID);
            continue;
        }
        const auto manifest = readScannedManifest(sessionID, QStringLiteral("scan_incomplete_sessions"));
        if (!manifest)
            continue;
        updateMaintenanceMarker(*manifest, sessionID);
        if (needsRecovery(*manifest))
            result.append({manifest->sessionID, directory, *manifest});
    }
    markMaintenanceIndexReady();
    return result;
}

std::optional<SessionManifest> SessionStore::decodeManifestForRecoveryScan(
    const QString &manifestPath, const QString &sessionDirectory)
{
    std::optional<UnderlyingError> failure;
    auto data = CaptureFileSystem::readWholeFile(manifestPath);
    if (!data) {
        failure = data.error();
    } else if (auto manifest = SessionManifest::decode(*data)) {
        return *manifest;
    } else {
        failure = manifest.error();
    }
    Logger::warning(
        QStringLiteral("Failed to parse manifest at %1: %2").arg(manifestPath, failure->localizedDescription),
        LogCategory::audio);
    report({.code = QStringLiteral("capture_session_manifest_decode_failed"),
               .message = QStringLiteral("Failed to decode capture session manifest"),
               .operation = QStringLiteral("scan_incomplete_sessions"),
               .retryable = false,
               .underlying = failure,
               .extra = {{QStringLiteral("session_directory"),
                   sanitizedAnalyticsString(fileName(sessionDirectory), QStringLiteral("unknown"), 96)}},
               .severity = TrackedError::Severity::warning,
               .logging = ReportLogging::silent},
        "SessionStore::decodeManifestForRecoveryScan");
    return std::nullopt;
}

std::optional<SessionManifest> SessionStore::readScannedManifest(
    const QString &sessionID, const QString &operation)
{
    auto manifest = decodeManifestForRecoveryScan(manifestURL(sessionID), sessionDirectory(sessionID));
    if (!manifest)
        return std::nullopt;
    if (manifest->sessionID != sessionID) {
        Logger::warning(QStringLiteral("Ignoring manifest of session folder %1: it names another session id")
                            .arg(sessionID),
            LogCategory::audio);
        reportForeignManifest(sessionID, operation, "SessionStore::readScannedManifest");
        return std::nullopt;
    }
    return manifest;
}

tl::expected<RecoveredSession, CaptureFileError> SessionStore::recoverIncompleteSession(
    const IncompleteSession &session, const CancellationToken &cancellation)
{
    if (!isValidSessionID(session.sessionID)) {
        reportRejectedSessionID(
            session.sessionID, QStringLiteral("recover_session"), "SessionStore::recoverIncompleteSession");
        return tl::unexpected(CaptureFileError(rejectedIDError()));
    }
    SessionManifest manifest = session.manifest;
    const QString base = sessionDirectory(session.sessionID);
    for (SegmentInfo &segment : manifest.segments) {
        if (cancellation.isCancelled())
            return tl::unexpected(CaptureFileError(platformError::cancellation()));
        recoverSegment(segment, base);
    }
    manifest.status = SessionStatus::paused;
    manifest.lastUpdatedAt = QDateTime::currentDateTimeUtc();
    manifest.events.append(ManifestEvent::create(ManifestEvent::EventType::recoveryScan));
    // The result carries the manifest exactly as it is on disk, stamp included.
    auto written = writeStampedManifest(manifest, session.sessionID);
    if (!written)
        return tl::unexpected(CaptureFileError(written.error()));
    manifest = *written;

    RecoveredSession recovered {session.sessionID, session.sessionDirectory, manifest, {}, {}, 0.0};
    for (const SegmentInfo &segment : manifest.segments) {
        if (segment.status == SegmentStatus::corrupt) {
            recovered.corruptSegments.append(segment);
        } else {
            recovered.closedSegments.append(segment);
            recovered.totalRecoveredDuration += segment.durationS;
        }
    }
    return recovered;
}

void SessionStore::recoverSegment(SegmentInfo &segment, const QString &sessionDirectory)
{
    if (segment.status != SegmentStatus::writing)
        return;
    if (!segment.tempFile) {
        segment.markCorrupt();
        return;
    }
    auto corrupt = [&segment](const QString &reason) {
        Logger::warning(QStringLiteral("Segment %1 marked corrupt: %2").arg(segment.index).arg(reason),
            LogCategory::audio);
        segment.markCorrupt();
    };
    if (segment.tempFile->isEmpty()) {
        corrupt(QStringLiteral("empty temporary file path"));
        return;
    }
    const auto tempPath = resolveForChange(*segment.tempFile, sessionDirectory);
    const auto finalPath = resolveForChange(segment.file, sessionDirectory);
    if (!tempPath || !finalPath) {
        reportRejectedSegmentPath(
            segment, sessionDirectory, QStringLiteral("recover_session"), "SessionStore::recoverSegment");
        corrupt(QStringLiteral("its file path leaves the session folder"));
        return;
    }
    if (CaptureFileSystem::exists(*tempPath)) {
        const auto promoted = promote(*tempPath, *finalPath, segment.index);
        if (!promoted) {
            corrupt(promoted.error().localizedDescription);
            return;
        }
        Logger::info(
            QStringLiteral("Recovered segment %1: %2 frames").arg(segment.index).arg(promoted->frames),
            LogCategory::audio);
        segment.markRecovered(promoted->frames, promoted->sampleRate);
        return;
    }
    if (CaptureFileSystem::exists(*finalPath)) {
        if (const auto audio = probeInterrupted(*finalPath, segment.index))
            segment.markRecovered(audio->frames, audio->sampleRate);
        else
            segment.markCorrupt();
        return;
    }
    corrupt(QStringLiteral("no file found"));
}

tl::expected<void, CaptureFileError> SessionStore::deleteSession(const QString &sessionID)
{
    if (!isValidSessionID(sessionID)) {
        reportRejectedSessionID(sessionID, QStringLiteral("delete_session"), "SessionStore::deleteSession");
        return tl::unexpected(CaptureFileError(rejectedIDError()));
    }
    if (auto removed = CaptureFileSystem::removeTree(sessionDirectory(sessionID)); !removed)
        return tl::unexpected(CaptureFileError(removed.error()));
    removeMaintenanceMarker(sessionID, m_root);
    Logger::info(QStringLiteral("Deleted session ") + sessionID, LogCategory::audio);
    return {};
}

// MARK: - Temporary-segment clean-up

std::optional<QStringList> SessionStore::listForCleanup(
    const QString &folder, const QString &what, TempSegmentCleanupSummary &summary) const
{
    auto names = CaptureFileSystem::listDirectory(folder);
    if (names)
        return *names;
    Logger::warning(
        QStringLiteral("Temp cleanup failed to list %1: ").arg(what) + names.error().localizedDescription,
        LogCategory::audio);
    ++summary.errors;
    return std::nullopt;
}

SessionStore::TempSegmentCleanupSummary SessionStore::cleanupTempSegments(
    const std::optional<QString> &excluding, const CancellationToken &cancellation)
{
    TempSegmentCleanupSummary summary;
    if (cancellation.isCancelled())
        return summary;
    const QDateTime orphanCutoff = QDateTime::currentDateTimeUtc().addSecs(-604800);
    if (!CaptureFileSystem::exists(m_root))
        return summary;

    if (CaptureFileSystem::exists(maintenanceIndexReadyURL())) {
        const QString markers = maintenanceSessionsDirectory();
        if (!CaptureFileSystem::exists(markers))
            return summary;
        const auto names = listForCleanup(markers, QStringLiteral("maintenance index"), summary);
        if (!names)
            return summary;
        for (const QString &sessionID : *names) {
            if (cancellation.isCancelled())
                return summary;
            if (excluding && sessionID == *excluding)
                continue;
            if (!isValidSessionID(sessionID)) {
                CaptureFileSystem::removeFile(markers + QLatin1Char('/') + sessionID);
                continue;
            }
            if (CaptureFileSystem::isDirectory(sessionDirectory(sessionID)))
                cleanupTempSegments(sessionDirectory(sessionID), sessionID, orphanCutoff, summary);
            else
                removeMaintenanceMarker(sessionID);
        }
        return summary;
    }

    const auto names = listForCleanup(m_root, QStringLiteral("recordings root"), summary);
    if (!names)
        return summary;
    for (const QString &sessionID : *names) {
        if (cancellation.isCancelled())
            return summary;
        if (!CaptureFileSystem::isDirectory(sessionDirectory(sessionID)))
            continue;
        if (excluding && sessionID == *excluding)
            continue;
        if (!isValidSessionID(sessionID))
            continue;
        cleanupTempSegments(sessionDirectory(sessionID), sessionID, orphanCutoff, summary);
    }
    markMaintenanceIndexReady();
    return summary;
}

void SessionStore::cleanupTempSegments(const QString &sessionDirectory, const QString &sessionID,
    const QDateTime &orphanCutoff, TempSegmentCleanupSummary &summary)
{
    const QString manifestPath = manifestURL(sessionID);
    if (!CaptureFileSystem::exists(manifestPath) && !CaptureFileSystem::isSymbolicLink(manifestPath)) {
        cleanupOrphan(sessionDirectory, sessionID, orphanCutoff, summary);
        return;
    }

    auto data = CaptureFileSystem::readWholeFile(manifestPath);
    if (!data) {
        Logger::warning(QStringLiteral("Temp cleanup failed to read manifest at %1: %2")
                            .arg(manifestPath, data.error().localizedDescription),
            LogCategory::audio);
        reportForeignManifest(
            sessionID, QStringLiteral("cleanup_temp_segments"), "SessionStore::cleanupTempSegments");
        ++summary.errors;
        return;
    }
    auto manifest = SessionManifest::decode(*data);
    if (!manifest) {
        Logger::warning(QStringLiteral("Temp cleanup failed to parse manifest at %1: %2")
                            .arg(manifestPath, manifest.error().localizedDescription),
            LogCategory::audio);
        ++summary.errors;
        return;
    }
    if (manifest->sessionID != sessionID) {
        Logger::warning(
            QStringLiteral("Temp cleanup ignored the manifest of session folder %1: it names another "
                           "session id")
                .arg(sessionID),
            LogCategory::audio);
        ++summary.errors;
        return;
    }
    ++summary.sessionsScanned;

    if (hasInterruptedSegment(*manifest)) {
        updateMaintenanceMarker(*manifest, sessionID);
        return;
    }

    bool changed = false;
    for (SegmentInfo &segment : manifest->segments) {
        if (!hasUsableTempFile(segment))
            continue;
        cleanupSegment(segment, sessionDirectory, summary);
        changed = true;
    }
    if (!changed) {
        updateMaintenanceMarker(*manifest, sessionID);
        return;
    }
    if (auto written = writeManifest(*manifest, sessionID); !written) {
        ++summary.errors;
        Logger::warning(QStringLiteral("Temp cleanup failed to update manifest for %1: %2")
                            .arg(sessionID, written.error().errorDescription()),
            LogCategory::audio);
    }
}

void SessionStore::cleanupOrphan(const QString &sessionDirectory, const QString &sessionID,
    const QDateTime &orphanCutoff, TempSegmentCleanupSummary &summary)
{
    // A folder's date changes only when its own entries do: audio written into
    // "segments/" leaves it old, so the age alone never decides.
    const auto modified = CaptureFileSystem::modificationTime(sessionDirectory);
    if (!modified || *modified >= orphanCutoff) {
        addMaintenanceMarker(sessionID);
        return;
    }
    const auto content = findKeptOrphanContent(sessionDirectory);
    if (!content) {
        ++summary.errors;
        Logger::warning(
            QStringLiteral("Temp cleanup kept orphaned session %1: its contents cannot be listed: %2")
                .arg(sessionID, content.error().localizedDescription),
            LogCategory::audio);
        addMaintenanceMarker(sessionID);
        return;
    }
    if (*content) {
        Logger::warning(
            QStringLiteral("Temp cleanup kept orphaned session %1: it holds %2, which may be the only "
                           "copy of a recording")
                .arg(sessionID, **content),
            LogCategory::audio);
        addMaintenanceMarker(sessionID);
        return;
    }
    if (auto removed = CaptureFileSystem::removeTree(sessionDirectory); !removed) {
        ++summary.errors;
        Logger::warning(QStringLiteral("Failed to remove orphaned session %1: %2")
                            .arg(sessionID, removed.error().localizedDescription),
            LogCategory::audio);
        return;
    }
    ++summary.orphanFoldersRemoved;
    removeMaintenanceMarker(sessionID);
    Logger::info(QStringLiteral("Removed orphaned session directory: ") + sessionID, LogCategory::audio);
}

void SessionStore::cleanupSegment(
    SegmentInfo &segment, const QString &sessionDirectory, TempSegmentCleanupSummary &summary)
{
    const auto tempPath = resolveForChange(*segment.tempFile, sessionDirectory);
    const auto finalPath = resolveForChange(segment.file, sessionDirectory);
    if (!tempPath || !finalPath) {
        // Nothing is touched on disk; the manifest stops naming the refused path.
        ++summary.errors;
        Logger::warning(
            QStringLiteral("Temp cleanup refused segment %1: its file path leaves the session folder")
                .arg(segment.index),
            LogCategory::audio);
        reportRejectedSegmentPath(segment, sessionDirectory, QStringLiteral("cleanup_temp_segments"),
            "SessionStore::cleanupSegment");
        if (segment.status == SegmentStatus::writing)
            segment.markCorrupt();
        segment.tempFile.reset();
        return;
    }
    const QString tempName = fileName(*tempPath);
    auto keepTempFile = [&](const QString &reason) {
        Logger::warning(QStringLiteral("Temp cleanup kept %1: %2; it may hold the only copy of this audio")
                            .arg(tempName, reason),
            LogCategory::audio);
    };

    if (CaptureFileSystem::exists(*tempPath)) {
        ++summary.tempFilesFound;
        if (segment.status == SegmentStatus::writing) {
            if (const auto promoted = promote(*tempPath, *finalPath, segment.index)) {
                segment.markRecovered(promoted->frames, promoted->sampleRate);
                ++summary.tempFilesRecovered;
            } else {
                Logger::warning(QStringLiteral("Temp cleanup could not recover %1: %2")
                                    .arg(tempName, promoted.error().localizedDescription),
                    LogCategory::audio);
                segment.markCorrupt();
                keepTempFile(QStringLiteral("it cannot be read as audio"));
                segment.tempFile.reset();
            }
            return;
        }
        // The temporary file of a finished segment is a leftover only while its
        // final file exists; otherwise (a corrupt segment, a lost final file) it
        // may be all that is left of the audio.
        if (isUsable(segment.status) && CaptureFileSystem::exists(*finalPath)) {
            if (auto removed = CaptureFileSystem::removeFile(*tempPath)) {
                ++summary.tempFilesDeleted;
            } else {
                ++summary.errors;
                Logger::warning(QStringLiteral("Temp cleanup failed to delete %1: %2")
                                    .arg(tempName, removed.error().localizedDescription),
                    LogCategory::audio);
            }
        } else {
            keepTempFile(segment.status == SegmentStatus::corrupt
                    ? QStringLiteral("its segment is corrupt")
                    : QStringLiteral("its final file is missing"));
        }
        segment.tempFile.reset();
        return;
    }

    if (segment.status == SegmentStatus::writing) {
        if (CaptureFileSystem::exists(*finalPath)) {
            if (const auto audio = probeInterrupted(*finalPath, segment.index)) {
                segment.markRecovered(audio->frames, audio->sampleRate);
                return;
            } else {
                Logger::warning(QStringLiteral("Temp cleanup failed to recover missing temp segment %1: %2")
                                    .arg(segment.index)
                                    .arg(audio.error().localizedDescription),
                    LogCategory::audio);
            }
        }
        segment.markCorrupt();
    }
    segment.tempFile.reset();
}

} // namespace murmelo
