#include "Services/Transcription/NeuralAudio/NeuralAudioBatchInputBuilder.h"

#include "Services/Audio/Capture/CaptureFileSystem.h"
#include "Services/Audio/Capture/PlatformError.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioStreamingBufferConverter.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace murmelo {

namespace {

using VoidOutcome = NeuralAudioBatchInputBuilder::Outcome<void>;

tl::expected<AudioPCMBuffer, AudioProcessingError> readChunk(
    AudioFile &file, quint32 capacity, const NeuralAudioBatchInputBuilder::ChunkBufferAllocator &allocate)
{
    auto buffer = allocate
        ? allocate(file.processingFormat(), capacity)
        : NeuralAudioBatchInputBuilder::allocateChunkBuffer(file.processingFormat(), capacity);
    if (!buffer)
        return tl::unexpected(AudioProcessingError(NormalizationError::bufferCreationFailed()));
    auto read = file.readFrames(buffer->channelData(0), capacity);
    if (!read)
        return tl::unexpected(AudioProcessingError(read.error()));
    buffer->setFrameLength(quint32(*read));
    return std::move(*buffer);
}

quint32 chunkFrames(const AudioFile &file, quint32 readCapacity)
{
    return quint32(std::min<qint64>(file.length() - file.readPosition(), std::max<quint32>(readCapacity, 1)));
}

} // namespace

std::optional<AudioPCMBuffer> NeuralAudioBatchInputBuilder::allocateChunkBuffer(
    const PCMFormat &format, quint32 frames)
{
    if (double(frames) * double(format.channelCount) * double(sizeof(float)) > double(maxChunkBufferBytes))
        return std::nullopt;
    try {
        return AudioPCMBuffer::create(format, frames);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    } catch (const std::length_error &) {
        return std::nullopt;
    }
}

tl::expected<PCMFormat, NormalizationError> NeuralAudioBatchInputBuilder::makeTargetFormat(double sampleRate)
{
    const PCMFormat format = PCMFormat::standard(sampleRate, 1);
    if (!format.isValid() || sampleRate > 2'000'000)
        return tl::unexpected(NormalizationError::bufferCreationFailed());
    return format;
}

QString NeuralAudioBatchInputBuilder::temporaryArchivePath(const QString &destination)
{
    const QFileInfo info(destination);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return destination + QStringLiteral(".tmp");
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".tmp.") + suffix;
}

VoidOutcome NeuralAudioBatchInputBuilder::readSegments(const QStringList &segmentFiles, quint32 readCapacity,
    const CancellationToken &cancellation, const ChunkBufferAllocator &allocate,
    const FileOpened &onFileOpened, const ChunkRead &onChunk)
{
    for (const QString &path : segmentFiles) {
        if (cancellation.isCancelled())
            return tl::unexpected(AudioProcessingError(platformError::cancellation()));
        if (!CaptureFileSystem::exists(path))
            continue;
        auto file = AudioFile::openForReading(path);
        if (!file)
            return tl::unexpected(AudioProcessingError(file.error()));
        if (onFileOpened) {
            if (auto opened = onFileOpened(*file); !opened)
                return opened;
        }
        while (file->readPosition() < file->length()) {
            if (cancellation.isCancelled())
                return tl::unexpected(AudioProcessingError(platformError::cancellation()));
            auto chunk = readChunk(*file, chunkFrames(*file, readCapacity), allocate);
            if (!chunk) {
                if (chunk.error().get<NormalizationError>())
                    break; // no buffer for this file: go on with the next one
                return tl::unexpected(chunk.error());
            }
            if (chunk->frameLength() == 0)
                break;
            if (auto handled = onChunk(*file, *chunk); !handled)
                return handled;
        }
    }
    return {};
}

NeuralAudioBatchInputBuilder::Outcome<qint64> NeuralAudioBatchInputBuilder::writeSamples(
    const std::vector<float> &samples, AudioFile &file)
{
    qint64 written = 0;
    for (std::size_t offset = 0; offset < samples.size();) {
        const std::size_t n = std::min<std::size_t>(maxFramesPerWrite, samples.size() - offset);
        if (auto result = file.writeFrames(samples.data() + offset, qint64(n)); !result)
            return tl::unexpected(AudioProcessingError(result.error()));
        written += qint64(n);
        offset += n;
    }
    return written;
}

NeuralAudioBatchInputBuilder::Outcome<SessionSegmentArchiveConversionResult>
NeuralAudioBatchInputBuilder::convertSegmentsToArchive(const QStringList &segmentFiles,
    const QString &destination, quint32 readCapacity, double targetSampleRate,
    const CancellationToken &cancellation, const ChunkBufferAllocator &allocate)
{
    const auto target = makeTargetFormat(targetSampleRate);
    if (!target)
        return tl::unexpected(AudioProcessingError(target.error()));
    if (auto made = CaptureFileSystem::makePath(QFileInfo(destination).path()); !made)
        return tl::unexpected(AudioProcessingError(made.error()));
    const QString temporary = temporaryArchivePath(destination);
    if (CaptureFileSystem::exists(temporary) || CaptureFileSystem::isSymbolicLink(temporary)) {
        if (auto removed = CaptureFileSystem::removeFile(temporary); !removed)
            return tl::unexpected(AudioProcessingError(removed.error()));
    }
    auto writer = AudioFile::createForWriting(
        temporary, {AudioFile::containerForPath(destination), targetSampleRate, 1});
    if (!writer)
        return tl::unexpected(AudioProcessingError(writer.error()));

    SessionSegmentArchiveConversionResult result;
    qint64 framesWritten = 0;
    NeuralAudioStreamingBufferConverter converter(*target);
    auto append = [&](const std::vector<float> &samples) -> VoidOutcome {
        if (samples.empty())
            return {};
        auto written = writeSamples(samples, *writer);
        if (!written)
            return tl::unexpected(written.error());
        framesWritten += *written;
        result.samples.insert(result.samples.end(), samples.begin(), samples.end());
        return {};
    };
    auto reserve = [&](const AudioFile &file) -> VoidOutcome {
        const double estimate
            = std::trunc(double(file.length()) * (targetSampleRate / std::max(file.sampleRate(), 1.0)));
        if (estimate > 0 && double(result.samples.capacity()) < double(result.samples.size()) + estimate)
            result.samples.reserve(result.samples.size() + std::size_t(estimate));
        return {};
    };
    auto convertChunk = [&](const AudioFile &, const AudioPCMBuffer &buffer) -> VoidOutcome {
        auto converted = converter.convert(buffer);
        if (!converted)
            return tl::unexpected(AudioProcessingError(converted.error()));
        return append(*converted);
    };

    if (auto walked = readSegments(segmentFiles, readCapacity, cancellation, allocate, reserve, convertChunk);
        !walked)
        return tl::unexpected(walked.error());
    auto tail = converter.finish();
    if (!tail)
        return tl::unexpected(AudioProcessingError(tail.error()));
    if (auto appended = append(*tail); !appended)
        return tl::unexpected(appended.error());

    // The archive is complete on disk before it takes the destination's name.
    if (auto synced = writer->sync(); !synced)
        return tl::unexpected(AudioProcessingError(synced.error()));
    if (auto closed = writer->close(); !closed)
        return tl::unexpected(AudioProcessingError(closed.error()));
    if (auto moved = CaptureFileSystem::moveReplacing(temporary, destination); !moved)
        return tl::unexpected(AudioProcessingError(moved.error()));

    const double duration = double(std::max<qint64>(framesWritten, 0)) / targetSampleRate;
    result.archiveDuration = std::isfinite(duration) ? duration : 0;
    return result;
}

NeuralAudioBatchInputBuilder::Outcome<std::vector<float>>
NeuralAudioBatchInputBuilder::convertSegmentsToSamples(const QStringList &segmentFiles, quint32 readCapacity,
    double targetSampleRate, const CancellationToken &cancellation, const ChunkBufferAllocator &allocate)
{
    const auto target = makeTargetFormat(targetSampleRate);
    if (!target)
        return tl::unexpected(AudioProcessingError(target.error()));
    NeuralAudioStreamingBufferConverter converter(*target);
    std::vector<float> samples;
    auto convertChunk = [&](const AudioFile &, const AudioPCMBuffer &buffer) -> VoidOutcome {
        auto converted = converter.convert(buffer);
        if (!converted)
            return tl::unexpected(AudioProcessingError(converted.error()));
        samples.insert(samples.end(), converted->begin(), converted->end());
        return {};
    };
    if (auto walked = readSegments(segmentFiles, readCapacity, cancellation, allocate, {}, convertChunk);
        !walked)
        return tl::unexpected(walked.error());
    auto tail = converter.finish();
    if (!tail)
        return tl::unexpected(AudioProcessingError(tail.error()));
    samples.insert(samples.end(), tail->begin(), tail->end());
    return samples;
}

NeuralAudioBatchInputBuilder::Outcome<std::vector<float>> NeuralAudioBatchInputBuilder::readFileSamples(
    const QString &path, quint32 readCapacity, double targetSampleRate, const CancellationToken &cancellation,
    const ChunkBufferAllocator &allocate)
{
    auto file = AudioFile::openForReading(path);
    if (!file)
        return tl::unexpected(AudioProcessingError(file.error()));
    std::vector<float> samples;
    samples.reserve(std::size_t(std::max<qint64>(file->length(), 0)));
    const auto target = makeTargetFormat(targetSampleRate);
    if (!target)
        return tl::unexpected(AudioProcessingError(target.error()));
    NeuralAudioStreamingBufferConverter converter(*target);
    while (file->readPosition() < file->length()) {
        if (cancellation.isCancelled())
            return tl::unexpected(AudioProcessingError(platformError::cancellation()));
        auto chunk = readChunk(*file, chunkFrames(*file, readCapacity), allocate);
        if (!chunk) {
            if (chunk.error().get<NormalizationError>())
                break;
            return tl::unexpected(chunk.error());
        }
        if (chunk->frameLength() == 0)
            break;
        auto converted = converter.convert(*chunk);
        if (!converted)
            return tl::unexpected(AudioProcessingError(converted.error()));
        samples.insert(samples.end(), converted->begin(), converted->end());
    }
    auto tail = converter.finish();
    if (!tail)
        return tl::unexpected(AudioProcessingError(tail.error()));
    samples.insert(samples.end(), tail->begin(), tail->end());
    return samples;
}

} // namespace murmelo
