#pragma once

#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Audio/Capture/AudioPCMBuffer.h"
#include "Services/Audio/Capture/AudioProcessingError.h"
#include "Services/Audio/Capture/NormalizationError.h"
#include "Services/Audio/Capture/PCMFormat.h"
#include "Services/Transcription/NeuralAudio/SessionSegmentArchiveConversionResult.h"
#include "Support/Async/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <tl/expected.hpp>
#include <vector>

namespace murmelo {

// Prepares audio for recognition on the device: joins the segment files of a
// capture session (or reads one file) into mono 32-bit float samples at a target
// rate, optionally writing them as one archive file. Every function runs on the
// caller's thread and checks the token before each file and each chunk.
class NeuralAudioBatchInputBuilder {
public:
    template <typename T> using Outcome = tl::expected<T, AudioProcessingError>;

    static constexpr quint32 maxFramesPerWrite = 65536;
    // A read capacity the caller got wrong must not take the machine's memory: larger
    // chunk buffers count as buffers that cannot be had.
    static constexpr std::size_t maxChunkBufferBytes = std::size_t(256) << 20;

    // Makes the buffer one chunk is read into; nothing when it cannot be had, and then
    // the rest of that file is skipped. Tests inject failing allocators.
    using ChunkBufferAllocator
        = std::function<std::optional<AudioPCMBuffer>(const PCMFormat &, quint32 frames)>;
    // The default: refuses buffers over maxChunkBufferBytes and survives a failed allocation.
    static std::optional<AudioPCMBuffer> allocateChunkBuffer(const PCMFormat &format, quint32 frames);

    // Missing segment files are skipped; the archive replaces the destination only
    // once every segment has been written.
    static Outcome<SessionSegmentArchiveConversionResult> convertSegmentsToArchive(
        const QStringList &segmentFiles, const QString &destination, quint32 readCapacity,
        double targetSampleRate, const CancellationToken &cancellation = CancellationToken::none(),
        const ChunkBufferAllocator &allocate = allocateChunkBuffer);
    static Outcome<std::vector<float>> convertSegmentsToSamples(const QStringList &segmentFiles,
        quint32 readCapacity, double targetSampleRate,
        const CancellationToken &cancellation = CancellationToken::none(),
        const ChunkBufferAllocator &allocate = allocateChunkBuffer);
    static Outcome<std::vector<float>> readFileSamples(const QString &file, quint32 readCapacity,
        double targetSampleRate, const CancellationToken &cancellation = CancellationToken::none(),
        const ChunkBufferAllocator &allocate = allocateChunkBuffer);
    static tl::expected<PCMFormat, NormalizationError> makeTargetFormat(double sampleRate);
    // "archive.wav" → "archive.tmp.wav", beside the destination.
    static QString temporaryArchivePath(const QString &destination);

private:
    using FileOpened = std::function<Outcome<void>(const AudioFile &file)>;
    using ChunkRead = std::function<Outcome<void>(const AudioFile &file, const AudioPCMBuffer &buffer)>;

    static Outcome<void> readSegments(const QStringList &segmentFiles, quint32 readCapacity,
        const CancellationToken &cancellation, const ChunkBufferAllocator &allocate,
        const FileOpened &onFileOpened, const ChunkRead &onChunk);
    static Outcome<qint64> writeSamples(const std::vector<float> &samples, AudioFile &file);
};

} // namespace murmelo
