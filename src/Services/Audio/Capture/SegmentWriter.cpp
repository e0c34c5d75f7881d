#include "Services/Audio/Capture/SegmentWriter.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/Capture/CaptureFileSystem.h"
#include "Support/Json.h"
#include "Support/Logger.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

const QString surface = QStringLiteral("segment_writer");

void report(const QString &code, const QString &message, const QString &operation, bool retryable,
    const std::optional<UnderlyingError> &underlying, const AnalyticsProperties &extra, const char *function)
{
    ErrorReporter::report(TrackedError::audio({.code = code,
                              .message = message,
                              .operation = operation,
                              .surface = surface,
                              .severity = TrackedError::Severity::error,
                              .retryable = retryable,
                              .underlyingError = underlying,
                              .breadcrumbs = {},
                              .extraProperties = extra}),
        std::nullopt, ReportLogging::log, function);
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

// A name is taken while its file holds audio (it is not missing, not empty, and not
// an audio file without frames), or while something other than a regular file sits
// there: a FIFO, device or link cannot take a segment and is not ours to remove.
bool isTaken(const QString &path)
{
    if (!CaptureFileSystem::exists(path) && !CaptureFileSystem::isSymbolicLink(path))
        return false;
    if (!CaptureFileSystem::isRegularFile(path))
        return true;
    const auto size = CaptureFileSystem::fileSize(path);
    if (!size || *size == 0)
        return false;
    const auto file = AudioFile::openForReading(path);
    return !file || file->length() > 0;
}

} // namespace

SegmentWriter::SegmentWriter(const QString &sessionDirectory, qint64 startIndex, const CaptureConfig &config)
    : m_sessionDirectory(sessionDirectory)
    , m_segmentsDirectory(sessionDirectory + QStringLiteral("/segments"))
    , m_config(config)
    , m_currentSegmentIndex(startIndex)
    , m_lastFlushTime(QDateTime::currentDateTimeUtc())
{
}

QString SegmentWriter::finalFileName(qint64 index)
{
    return QStringLiteral("seg-%1.caf").arg(index, 4, 10, QLatin1Char('0'));
}

QString SegmentWriter::tempFileName(qint64 index)
{
    return finalFileName(index) + QStringLiteral(".tmp");
}

bool SegmentWriter::isSilent(std::span<const float> samples, qint64 sampleCount)
{
    const qint64 n = std::min<qint64>({sampleCount, 1024, qint64(samples.size())});
    if (n < 1)
        return true;
    float sum = 0;
    for (qint64 i = 0; i < n; ++i)
        sum += samples[std::size_t(i)] * samples[std::size_t(i)];
    return sum / float(n) <= 1e-10f;
}

double SegmentWriter::currentSegmentDuration() const
{
    if (!m_currentFormat || !(m_currentFormat->sampleRate > 0))
        return 0;
    return double(m_framesWritten) / m_currentFormat->sampleRate;
}

qint64 SegmentWriter::firstReusableIndex(qint64 index) const
{
    // A bounded search: a thousand stranded files in a row means something else is
    // wrong, and the create step then reports it.
    for (qint64 candidate = index; candidate < index + 1000; ++candidate) {
        if (!isTaken(m_segmentsDirectory + QLatin1Char('/') + tempFileName(candidate)))
            return candidate;
    }
    return index + 1000;
}

tl::expected<SegmentInfo, CaptureError> SegmentWriter::beginSegment(
    const PCMFormat &format, const DeviceInfo &device)
{
    if (m_currentWriter) {
        Logger::warning(
            QStringLiteral("beginSegment called with active writer, finalizing first"), LogCategory::audio);
        (void)finalizeCurrentSegment(ZeroFrameReport::logOnly);
    }

    if (auto made = CaptureFileSystem::makePath(m_segmentsDirectory); !made)
        return tl::unexpected(CaptureError::segmentWriteFailed(
            QStringLiteral("Failed to create segments folder: ") + made.error().localizedDescription));

    const qint64 index = firstReusableIndex(m_currentSegmentIndex);
    if (index != m_currentSegmentIndex)
        Logger::warning(QStringLiteral("Segment file %1 is taken; starting %2 instead")
                            .arg(tempFileName(m_currentSegmentIndex), tempFileName(index)),
            LogCategory::audio);
    const QString tempURL = m_segmentsDirectory + QLatin1Char('/') + tempFileName(index);

    auto file = AudioFile::createForWriting(
        tempURL, {AudioFileContainer::caf, format.sampleRate, std::max<quint32>(format.channelCount, 1)});
    if (!file) {
        report(QStringLiteral("segment_file_create_failed"),
            QStringLiteral("Failed to create audio file for segment"), QStringLiteral("begin_segment"), true,
            file.error(), fileCreateFailureProperties(tempURL, format, device, file.error()),
            "SegmentWriter::beginSegment");
        return tl::unexpected(CaptureError::segmentWriteFailed(
            QStringLiteral("Failed to create file: ") + file.error().localizedDescription));
    }
    file->setHeaderUpdatedOnEveryWrite(true);

    m_currentSegmentIndex = index;
    m_currentWriter = std::move(*file);
    m_currentTempURL = tempURL;
    m_currentFormat = format;
    m_framesWritten = 0;
    m_silentFramesWritten = 0;
    m_lastFlushTime = QDateTime::currentDateTimeUtc();
    m_lastDrainMetrics.reset();
    m_currentSegmentInfo = SegmentInfo::create(index, QStringLiteral("segments/") + finalFileName(index),
        QStringLiteral("segments/") + tempFileName(index), format, device);
    return *m_currentSegmentInfo;
}

CaptureError SegmentWriter::noActiveSegment(const char *operation, const char *function) const
{
    report(QStringLiteral("segment_write_no_active"),
        QStringLiteral("Write requested with no active segment"), QString::fromLatin1(operation), false,
        std::nullopt, noSegmentProperties(), function);
    return CaptureError::segmentWriteFailed(QStringLiteral("No active segment"));
}

tl::expected<void, CaptureError> SegmentWriter::write(std::span<const float> samples, qint64 sampleCount)
{
    static const char *function = "SegmentWriter::write";
    if (!m_currentWriter || !m_currentFormat)
        return tl::unexpected(noActiveSegment("write_segment", function));
    if (sampleCount <= 0 || qint64(samples.size()) < sampleCount)
        return {};
    const qint64 channels = std::max<qint64>(m_currentFormat->channelCount, 1);
    const qint64 frames = sampleCount / channels;
    if (frames == 0)
        return {};
    if (isSilent(samples, sampleCount))
        m_silentFramesWritten += frames;

    if (channels == 1 || m_currentFormat->interleaved)
        return writeFrames(samples.data(), frames, "segment_write_failed", "Failed to write segment frames",
            "write_segment", function);
    // One channel after the other in; frames interleaved in the file.
    std::vector<float> interleaved(std::size_t(frames * channels));
    for (qint64 c = 0; c < channels; ++c) {
        for (qint64 f = 0; f < frames; ++f)
            interleaved[std::size_t(f * channels + c)] = samples[std::size_t(c * frames + f)];
    }
    return writeFrames(interleaved.data(), frames, "segment_write_failed", "Failed to write segment frames",
        "write_segment", function);
}

tl::expected<void, CaptureError> SegmentWriter::write(std::span<const float> samples)
{
    return write(samples, qint64(samples.size()));
}

tl::expected<void, CaptureError> SegmentWriter::write(const AudioPCMBuffer &buffer)
{
    static const char *function = "SegmentWriter::write(buffer)";
    if (!m_currentWriter)
        return tl::unexpected(noActiveSegment("write_segment_buffer", function));
    const quint32 frames = buffer.frameLength();
    if (frames == 0)
        return {};
    const quint32 n = std::min<quint32>(frames, 1024);
    float sum = 0;
    for (quint32 f = 0; f < n; ++f)
        sum += buffer.sample(0, f) * buffer.sample(0, f);
    if (sum / float(n) <= 1e-10f)
        m_silentFramesWritten += frames;

    if (buffer.format().channelCount != m_currentWriter->channelCount()) {
        const UnderlyingError mismatch {QStringLiteral("murmelo.audio"), 1,
            QStringLiteral("The buffer's channel count differs from the segment's.")};
        report(QStringLiteral("segment_write_buffer_failed"),
            QStringLiteral("Failed to write segment buffer"), QStringLiteral("write_segment_buffer"), true,
            mismatch, {}, function);
        return tl::unexpected(CaptureError::segmentWriteFailed(
            QStringLiteral("Write failed: ") + mismatch.localizedDescription));
    }
    const std::vector<float> interleaved = buffer.interleavedSamples();
    return writeFrames(interleaved.data(), frames, "segment_write_buffer_failed",
        "Failed to write segment buffer", "write_segment_buffer", function);
}

tl::expected<void, CaptureError> SegmentWriter::writeFrames(const float *interleaved, qint64 frames,
    const char *code, const char *message, const char *operation, const char *function)
{
    QElapsedTimer timer;
    timer.start();
    auto written = m_currentWriter->writeFrames(interleaved, frames);
    const qint64 ms = timer.elapsed();
    if (!written) {
        AnalyticsProperties extra;
        if (QLatin1String(code) == QLatin1String("segment_write_failed"))
            extra.insert(QStringLiteral("frames"), frames);
        report(QString::fromLatin1(code), QString::fromLatin1(message), QString::fromLatin1(operation), true,
            written.error(), extra, function);
        return tl::unexpected(CaptureError::segmentWriteFailed(
            QStringLiteral("Write failed: ") + written.error().localizedDescription));
    }
    if (ms >= 25)
        Logger::warning(
            QStringLiteral("Segment write slow (%1ms, frames=%2, file=%3)")
                .arg(ms)
                .arg(frames)
                .arg(m_currentTempURL ? lastComponent(*m_currentTempURL) : QStringLiteral("unknown")),
            LogCategory::audio);
    m_framesWritten += frames;
    return {};
}

tl::expected<bool, CaptureError> SegmentWriter::writeIfActive(
    std::span<const float> samples, qint64 sampleCount)
{
    if (!m_currentWriter || !m_currentFormat)
        return false;
    if (auto written = write(samples, sampleCount); !written)
        return tl::unexpected(written.error());
    return true;
}

tl::expected<SegmentInfo, CaptureError> SegmentWriter::finalizeCurrentSegment(ZeroFrameReport zeroFrameReport)
{
    static const char *function = "SegmentWriter::finalizeCurrentSegment";
    if (!m_currentSegmentInfo || !m_currentTempURL || !m_currentFormat)
        return tl::unexpected(
            CaptureError::segmentWriteFailed(QStringLiteral("No active segment to finalize")));
    SegmentInfo entry = *m_currentSegmentInfo;
    const QString tempURL = *m_currentTempURL;
    const QString finalURL = m_segmentsDirectory + QLatin1Char('/') + finalFileName(entry.index);

    if (m_currentWriter) {
        // The header was kept current by every write, so a failed close loses
        // nothing that was written; it is only logged.
        if (auto closed = m_currentWriter->close(); !closed)
            Logger::warning(QStringLiteral("Closing segment %1 failed: %2")
                                .arg(lastComponent(tempURL), closed.error().localizedDescription),
                LogCategory::audio);
        m_currentWriter.reset();
    }

    if (m_framesWritten == 0) {
        const AnalyticsProperties properties = zeroFrameProperties();
        if (zeroFrameReport == ZeroFrameReport::report)
            report(QStringLiteral("segment_zero_frames"),
                QStringLiteral("Segment finalized with zero frames"), QStringLiteral("finalize_segment"),
                false, std::nullopt, properties, function);
        else
            Logger::info(
                QStringLiteral("Suppressing zero-frame segment report for ") + lastComponent(tempURL),
                LogCategory::audio);
        return tl::unexpected(
            CaptureError::segmentWriteFailed(QString::fromLatin1(CaptureError::zeroFramesMessage)));
    }

    const AnalyticsProperties properties = segmentFileProperties(tempURL, finalURL);
    CaptureFileSystem::Outcome moved = CaptureFileSystem::makePath(m_segmentsDirectory);
    if (moved)
        moved = CaptureFileSystem::moveReplacing(tempURL, finalURL);
    if (!moved) {
        report(QStringLiteral("segment_move_failed"), QStringLiteral("Failed to move segment to final path"),
            QStringLiteral("finalize_segment"), true, moved.error(),
            addingErrorProperties(properties, moved.error()), function);
        return tl::unexpected(CaptureError::segmentWriteFailed(
            QStringLiteral("Move failed: ") + moved.error().localizedDescription));
    }

    entry.markClosed(m_framesWritten, m_silentFramesWritten, m_currentFormat->sampleRate);
    m_currentTempURL.reset();
    m_currentFormat.reset();
    m_currentSegmentInfo.reset();
    m_lastDrainMetrics.reset();
    m_framesWritten = 0;
    m_silentFramesWritten = 0;
    ++m_currentSegmentIndex;
    return entry;
}

tl::expected<SegmentWriter::Rotation, CaptureError> SegmentWriter::rotate(
    const PCMFormat &format, const DeviceInfo &device, ZeroFrameReport zeroFrameReport)
{
    auto closed = finalizeCurrentSegment(zeroFrameReport);
    if (!closed)
        return tl::unexpected(closed.error());
    auto begun = beginSegment(format, device);
    if (!begun)
        return tl::unexpected(begun.error());
    return Rotation {*closed, *begun};
}

void SegmentWriter::flush()
{
    m_lastFlushTime = QDateTime::currentDateTimeUtc();
    if (!m_currentWriter)
        return;
    if (auto synced = m_currentWriter->sync(); !synced)
        Logger::warning(QStringLiteral("Segment sync failed: ") + synced.error().localizedDescription,
            LogCategory::audio);
}

void SegmentWriter::recordDrainMetrics(const QString &reason, double timeoutSeconds, double bufferedSeconds,
    double tapSlackSeconds, const QDateTime &recordedAt)
{
    m_lastDrainMetrics = DrainMetrics {reason, timeoutSeconds, bufferedSeconds, tapSlackSeconds, recordedAt};
}

// MARK: - Diagnostic properties

AnalyticsProperties SegmentWriter::fileCreateFailureProperties(const QString &tempURL,
    const PCMFormat &format, const DeviceInfo &device, const UnderlyingError &error) const
{
    AnalyticsProperties properties {
        {QStringLiteral("file"), lastComponent(tempURL)},
        {QStringLiteral("segments_dir_exists"), CaptureFileSystem::exists(m_segmentsDirectory)},
        {QStringLiteral("session_dir_exists"), CaptureFileSystem::exists(m_sessionDirectory)},
        {QStringLiteral("destination_parent_exists"), CaptureFileSystem::exists(parentOf(tempURL))},
        {QStringLiteral("sample_rate_hz"),
            std::isfinite(format.sampleRate) ? qint64(std::llround(format.sampleRate)) : qint64(0)},
        {QStringLiteral("channel_count"), qint64(format.channelCount)},
        {QStringLiteral("format_interleaved"), format.interleaved},
        {QStringLiteral("common_format"), qint64(format.commonFormat)},
        {QStringLiteral("device_is_bluetooth"), device.isBluetooth},
    };
    properties = addingErrorProperties(properties, error);
    if (const auto free = CaptureFileSystem::availableBytes(m_sessionDirectory))
        properties.insert(QStringLiteral("disk_free_bytes"), *free);
    return properties;
}

AnalyticsProperties SegmentWriter::segmentFileProperties(
    const QString &tempURL, const QString &finalURL) const
{
    AnalyticsProperties properties {
        {QStringLiteral("file"), lastComponent(tempURL)},
        {QStringLiteral("temp_exists"), CaptureFileSystem::exists(tempURL)},
        {QStringLiteral("segments_dir_exists"), CaptureFileSystem::exists(m_segmentsDirectory)},
        {QStringLiteral("session_dir_exists"), CaptureFileSystem::exists(m_sessionDirectory)},
        {QStringLiteral("final_exists"), CaptureFileSystem::exists(finalURL)},
        {QStringLiteral("destination_parent_exists"), CaptureFileSystem::exists(parentOf(finalURL))},
    };
    if (const auto size = fileSize(tempURL))
        properties.insert(QStringLiteral("temp_file_size_bytes"), *size);
    return properties;
}

AnalyticsProperties SegmentWriter::zeroFrameProperties() const
{
    AnalyticsProperties properties {
        {QStringLiteral("file"), m_currentTempURL ? lastComponent(*m_currentTempURL) : QString()},
        {QStringLiteral("segment_index"),
            m_currentSegmentInfo ? m_currentSegmentInfo->index : m_currentSegmentIndex},
        {QStringLiteral("frames_written"), m_framesWritten},
        {QStringLiteral("silent_frames_written"), m_silentFramesWritten},
    };
    if (m_lastDrainMetrics) {
        properties.insert(QStringLiteral("drain_reason"), m_lastDrainMetrics->reason);
        properties.insert(QStringLiteral("drain_timeout_s"), m_lastDrainMetrics->timeoutSeconds);
        properties.insert(QStringLiteral("drain_buffered_s"), m_lastDrainMetrics->bufferedSeconds);
        properties.insert(QStringLiteral("drain_tap_slack_s"), m_lastDrainMetrics->tapSlackSeconds);
        properties.insert(
            QStringLiteral("drain_recorded_at"), json::formatDate(m_lastDrainMetrics->recordedAt));
    }
    return properties;
}

AnalyticsProperties SegmentWriter::noSegmentProperties() const
{
    return {{QStringLiteral("segment_index"), m_currentSegmentIndex},
        {QStringLiteral("temp_file"),
            m_currentTempURL ? lastComponent(*m_currentTempURL) : QStringLiteral("none")}};
}

AnalyticsProperties SegmentWriter::addingErrorProperties(
    AnalyticsProperties properties, const UnderlyingError &error)
{
    properties.insert(QStringLiteral("ns_error_domain"),
        sanitizedAnalyticsString(error.domain, QStringLiteral("unknown"), 80));
    properties.insert(QStringLiteral("ns_error_code"), error.code);
    return properties;
}

std::optional<qint64> SegmentWriter::fileSize(const QString &path)
{
    return CaptureFileSystem::fileSize(path);
}

} // namespace murmelo
