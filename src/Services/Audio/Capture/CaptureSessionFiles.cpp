#include "Services/Audio/Capture/CaptureSessionFiles.h"

#include <QDir>
#include <QFileInfo>

namespace murmelo {

class CaptureSessionFiles::SegmentSink final : public CaptureSegmentWriting {
public:
    SegmentSink(std::shared_ptr<CaptureSessionFiles> files, quint64 generation)
        : m_files(std::move(files))
        , m_generation(generation)
    {
    }

    QCoro::Task<tl::expected<bool, CaptureError>> writeIfActive(
        std::shared_ptr<const std::vector<float>> samples, qint64 sampleCount) override
    {
        auto files = m_files;
        const quint64 generation = m_generation;
        auto future = files->m_queue.submit([files, generation, samples, sampleCount] {
            return files->writeIfActive(generation, samples, sampleCount);
        });
        co_return co_await future;
    }

    QCoro::Task<bool> shouldRotate() override
    {
        auto files = m_files;
        const quint64 generation = m_generation;
        auto future = files->m_queue.submit([files, generation] {
            OpenSession *open = files->session(generation);
            return open && open->writer->hasOpenSegment() && open->writer->shouldRotate();
        });
        co_return co_await future;
    }

    QCoro::Task<double> currentSegmentDuration() override
    {
        auto files = m_files;
        const quint64 generation = m_generation;
        auto future = files->m_queue.submit([files, generation] {
            OpenSession *open = files->session(generation);
            return open ? open->writer->currentSegmentDuration() : 0.0;
        });
        co_return co_await future;
    }

private:
    std::shared_ptr<CaptureSessionFiles> m_files;
    const quint64 m_generation;
};

CaptureSessionFiles::CaptureSessionFiles(SessionStore store, CaptureConfig config)
    : m_store(std::move(store))
    , m_config(std::move(config))
    , m_queue(QStringLiteral("capture.session.files"))
{
}

CaptureSessionFiles::~CaptureSessionFiles()
{
    m_queue.drain();
}

CaptureSessionFiles::OpenSession *CaptureSessionFiles::session(quint64 generation)
{
    return m_session && m_session->generation == generation ? m_session.get() : nullptr;
}

void CaptureSessionFiles::replaceEntry(SessionManifest &manifest, const SegmentInfo &closed)
{
    for (SegmentInfo &entry : manifest.segments) {
        if (entry.index == closed.index) {
            entry = closed;
            return;
        }
    }
}

// ---- the store ----

QCoro::Task<tl::expected<SessionStore::CreatedSession, CaptureError>> CaptureSessionFiles::createSession(
    CaptureMode mode)
{
    auto future = m_queue.submit([this, mode] { return m_store.createSession(mode); });
    co_return co_await future;
}

QCoro::Task<tl::expected<void, CaptureError>> CaptureSessionFiles::writeManifest(
    SessionManifest manifest, QString sessionID)
{
    auto future
        = m_queue.submit([this, manifest, sessionID] { return m_store.writeManifest(manifest, sessionID); });
    co_return co_await future;
}

QCoro::Task<void> CaptureSessionFiles::discardSession(QString sessionID)
{
    auto future = m_queue.submit([this, sessionID] {
        const QString directory = m_store.sessionDirectory(sessionID);
        if (QFileInfo::exists(directory))
            QDir(directory).removeRecursively(); // a failure leaves a folder the clean-up finds later
        SessionStore::removeMaintenanceMarker(sessionID, QFileInfo(directory).absolutePath());
    });
    co_await future;
}

QCoro::Task<void> CaptureSessionFiles::removeMaintenanceMarker(QString sessionID)
{
    auto future = m_queue.submit([this, sessionID] {
        SessionStore::removeMaintenanceMarker(
            sessionID, QFileInfo(m_store.sessionDirectory(sessionID)).absolutePath());
    });
    co_await future;
}

QCoro::Task<tl::expected<QList<IncompleteSession>, CaptureFileError>>
CaptureSessionFiles::scanIncompleteSessions(std::optional<QString> excluding, CancellationToken cancellation)
{
    auto future = m_queue.submit(
        [this, excluding, cancellation] { return m_store.scanIncompleteSessions(excluding, cancellation); });
    co_return co_await future;
}

QCoro::Task<tl::expected<RecoveredSession, CaptureFileError>> CaptureSessionFiles::recoverIncompleteSession(
    IncompleteSession incomplete, CancellationToken cancellation)
{
    auto future = m_queue.submit([this, incomplete, cancellation] {
        return m_store.recoverIncompleteSession(incomplete, cancellation);
    });
    co_return co_await future;
}

QCoro::Task<SessionStore::TempSegmentCleanupSummary> CaptureSessionFiles::cleanupTempSegments(
    std::optional<QString> excluding)
{
    auto future = m_queue.submit([this, excluding] { return m_store.cleanupTempSegments(excluding); });
    co_return co_await future;
}

// ---- the open session ----

QCoro::Task<void> CaptureSessionFiles::attach(
    quint64 generation, QString sessionID, SessionManifest manifest, DeviceInfo device)
{
    auto future = m_queue.submit([this, generation, sessionID, manifest, device] {
        auto open = std::make_unique<OpenSession>();
        open->generation = generation;
        open->sessionID = sessionID;
        open->device = device;
        open->writer = std::make_unique<SegmentWriter>(
            m_store.sessionDirectory(sessionID), manifest.nextSegmentIndex(), m_config);
        open->manifest = manifest;
        m_session = std::move(open);
    });
    co_await future;
}

void CaptureSessionFiles::detach(quint64 generation)
{
    m_queue.post([this, generation] {
        if (session(generation))
            m_session.reset();
    });
}

void CaptureSessionFiles::setDevice(quint64 generation, DeviceInfo device)
{
    m_queue.post([this, generation, device] {
        if (OpenSession *open = session(generation))
            open->device = device;
    });
}

QCoro::Task<bool> CaptureSessionFiles::hasOpenSegment(quint64 generation)
{
    auto future = m_queue.submit([this, generation] {
        OpenSession *open = session(generation);
        return open && open->writer->hasOpenSegment();
    });
    co_return co_await future;
}

tl::expected<bool, CaptureError> CaptureSessionFiles::writeIfActive(
    quint64 generation, const std::shared_ptr<const std::vector<float>> &samples, qint64 count)
{
    OpenSession *open = session(generation);
    if (!open || !samples)
        return false;
    return open->writer->writeIfActive(std::span<const float>(samples->data(), samples->size()), count);
}

QCoro::Task<tl::expected<CaptureSessionFiles::OpenedSegment, CaptureError>>
CaptureSessionFiles::openSegmentIfNeeded(quint64 generation, AudioFormat format)
{
    auto future = m_queue.submit([this, generation, format]() -> tl::expected<OpenedSegment, CaptureError> {
        OpenSession *open = session(generation);
        if (!open || open->writer->hasOpenSegment())
            return OpenedSegment {};
        auto begun = open->writer->beginSegment(PCMFormat(format), open->device);
        if (!begun)
            return tl::unexpected(begun.error());
        SessionManifest changed = open->manifest;
        if (auto appended = m_store.appendSegment(*begun, changed, open->sessionID); !appended)
            return tl::unexpected(appended.error()); // the segment stays open; the manifest lacks it
        open->manifest = changed;
        return OpenedSegment {true, *begun, changed};
    });
    co_return co_await future;
}

QCoro::Task<tl::expected<std::optional<SessionManifest>, CaptureError>> CaptureSessionFiles::rotateSegment(
    quint64 generation, AudioFormat format, SegmentWriter::ZeroFrameReport report)
{
    auto future = m_queue.submit(
        [this, generation, format, report]() -> tl::expected<std::optional<SessionManifest>, CaptureError> {
            OpenSession *open = session(generation);
            if (!open)
                return std::optional<SessionManifest> {};
            auto rotation = open->writer->rotate(PCMFormat(format), open->device, report);
            if (!rotation)
                return tl::unexpected(rotation.error());
            SessionManifest changed = open->manifest;
            replaceEntry(changed, rotation->closed);
            if (auto appended = m_store.appendSegment(rotation->begun, changed, open->sessionID); !appended)
                return tl::unexpected(appended.error());
            open->manifest = changed;
            return std::optional<SessionManifest>(changed);
        });
    co_return co_await future;
}

QCoro::Task<tl::expected<CaptureSessionFiles::ClosedSegment, CaptureError>>
CaptureSessionFiles::finalizeSegment(
    quint64 generation, SegmentWriter::ZeroFrameReport report, ManifestEdit edit)
{
    auto future
        = m_queue.submit([this, generation, report, edit]() -> tl::expected<ClosedSegment, CaptureError> {
              OpenSession *open = session(generation);
              if (!open || !open->writer->hasOpenSegment())
                  return ClosedSegment {};
              auto closed = open->writer->finalizeCurrentSegment(report);
              if (!closed)
                  return tl::unexpected(closed.error());
              SessionManifest changed = open->manifest;
              replaceEntry(changed, *closed);
              if (edit)
                  edit(changed);
              if (auto written = m_store.writeManifest(changed, open->sessionID); !written)
                  return tl::unexpected(written.error());
              open->manifest = changed;
              return ClosedSegment {*closed, changed};
          });
    co_return co_await future;
}

QCoro::Task<std::optional<CaptureSessionFiles::ManifestUpdate>> CaptureSessionFiles::updateManifest(
    quint64 generation, ManifestEdit edit, OnWriteFailure onFailure)
{
    auto future = m_queue.submit([this, generation, edit, onFailure]() -> std::optional<ManifestUpdate> {
        OpenSession *open = session(generation);
        if (!open)
            return std::nullopt;
        SessionManifest changed = open->manifest;
        edit(changed);
        auto written = m_store.writeManifest(changed, open->sessionID);
        if (written || onFailure == OnWriteFailure::keepChange)
            open->manifest = changed;
        return ManifestUpdate {open->manifest, written};
    });
    co_return co_await future;
}

QCoro::Task<void> CaptureSessionFiles::recordDrainMetrics(quint64 generation, QString reason,
    double timeoutSeconds, double bufferedSeconds, double tapSlackSeconds, QDateTime recordedAt)
{
    auto future = m_queue.submit([=, this] {
        if (OpenSession *open = session(generation))
            open->writer->recordDrainMetrics(
                reason, timeoutSeconds, bufferedSeconds, tapSlackSeconds, recordedAt);
    });
    co_await future;
}

QCoro::Task<void> CaptureSessionFiles::markFlushed(quint64 generation)
{
    auto future = m_queue.submit([this, generation] {
        if (OpenSession *open = session(generation))
            open->writer->flush();
    });
    co_await future;
}

std::shared_ptr<CaptureSegmentWriting> CaptureSessionFiles::segmentSink(quint64 generation)
{
    return std::make_shared<SegmentSink>(shared_from_this(), generation);
}

} // namespace murmelo
