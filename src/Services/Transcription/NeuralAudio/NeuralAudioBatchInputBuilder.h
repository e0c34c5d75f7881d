#pragma once

#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Audio/Capture/PCMFormat.h"
#include "Services/Audio/Capture/AudioPCMBuffer.h"
#include "Services/Audio/Capture/AudioProcessingError.h"
#include "Services/Audio/Capture/NormalizationError.h"
#include "Services/Transcription/NeuralAudio/SessionSegmentArchiveConversionResult.h"
#include "Support/Async/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <functional>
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

    // Missing segment files are skipped; the archive replaces the destination only
    // once every segment has been written.
    static Outcome<SessionSegmentArchiveConversionResult> convertSegmentsToArchive(
        const QStringList &segmentFiles, const QString &destination, quint32 readCapacity,
        double targetSampleRate, const CancellationToken &cancellation = CancellationToken::none());
    static Outcome<std::vector<float>> convertSegmentsToSamples(const QStringList &segmentFiles,
        quint32 readCapacity, double targetSampleRate,
        const CancellationToken &cancellation = CancellationToken::none());
    static Outcome<std::vector<float>> readFileSamples(const QString &file, quint32 readCapacity,
        double targetSampleRate, const CancellationToken &cancellation = CancellationToken::none());
    static tl::expected<PCMFormat, NormalizationError> makeTargetFormat(double sampleRate);
    // "archive.wav" → "archive.tmp.wav", beside the destination.
    static QString temporaryArchivePath(const QString &destination);

private:
    using FileOpened = std::function<Outcome<void>(const AudioFile &file)>;
    using ChunkRead = std::function<Outcome<void>(const AudioFile &file, const AudioPCMBuffer &buffer)>;

    static Outcome<void> readSegments(const QStringList &segmentFiles, quint32 readCapacity,
        const CancellationToken &cancellation, const FileOpened &onFileOpened, const ChunkRead &onChunk);
    static Outcome<qint64> writeSamples(const std::vector<float> &samples, AudioFile &file);
};

} // namespace murmelo
