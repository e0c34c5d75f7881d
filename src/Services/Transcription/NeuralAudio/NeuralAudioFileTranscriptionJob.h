#pragma once

#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/AudioPCMBuffer.h"
#include "Services/Transcription/NeuralAudio/AudioSampleAccumulator.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioBatchInputBuilder.h"
#include "Support/Async/CancellationToken.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace murmelo {

struct NeuralAudioFileTranscriptionPreparation {
    qint64 fileSize = -1;
};

struct NeuralAudioFileTranscriptionWarning {
    struct ZeroSamples {
        qint64 startFrame = 0;
        bool operator==(const ZeroSamples &) const = default;
    };
    struct ReadFailed {
        qint64 position = 0;
        qint64 requested = 0;
        UnderlyingError error;
        bool operator==(const ReadFailed &) const = default;
    };
    struct BufferAllocationFailed {
        qint64 position = 0;
        bool operator==(const BufferAllocationFailed &) const = default;
    };
    using Kind = std::variant<ZeroSamples, ReadFailed, BufferAllocationFailed>;

    Kind kind;

    QString code() const;
    QString message() const;
    TrackedError::Severity severity() const;
    std::optional<UnderlyingError> underlyingError() const;
    // The properties of the warning's error report; `filePath` is the text the caller
    // gives (the file's name), trimmed, "unknown" when empty, at most 80 characters.
    QMap<QString, AnalyticsValue> diagnosticFields(const QString &filePath) const;

    bool operator==(const NeuralAudioFileTranscriptionWarning &) const = default;
};

struct NeuralAudioFileTranscriptionOutput {
    std::shared_ptr<AudioSampleAccumulator> sampleStore;
    qint64 totalFramesRead = 0;
    std::vector<NeuralAudioFileTranscriptionWarning> warnings;
};

enum class NeuralAudioFileTranscriptionErrorKind {
    // The file cannot be opened or decoded (the reader's error).
    openFailed,
    // The recognition format cannot be made.
    targetFormatFailed,
    // The sample store cannot be created or written.
    sampleStoreFailed,
    // "Audio conversion failed while transcribing file"; `startFrame` in the details.
    conversionFailed,
    cancelled,
};

struct NeuralAudioFileTranscriptionError {
    NeuralAudioFileTranscriptionErrorKind kind = NeuralAudioFileTranscriptionErrorKind::openFailed;
    QString message;
    qint64 startFrame = -1;
    std::optional<UnderlyingError> underlyingError;
};

// Reads one audio file into an AudioSampleAccumulator as 16 kHz mono float: chunks of
// at most `readCapacity` frames, each converted by one streaming converter (or the
// override). Problems of single chunks end the reading with a warning; the samples
// read so far are kept.
class NeuralAudioFileTranscriptionJob {
public:
    using ConversionOverride = std::function<tl::expected<std::vector<float>, UnderlyingError>(
        const AudioPCMBuffer &, qint64 startFrame)>;

    // Makes the buffer of one chunk; nothing when it cannot be had (a
    // "buffer_allocation_failed" warning ends the reading).
    using ChunkBufferAllocator = NeuralAudioBatchInputBuilder::ChunkBufferAllocator;

    NeuralAudioFileTranscriptionJob(QString url, double targetSampleRate, quint32 readCapacity = 4096,
        ConversionOverride conversionOverride = {},
        ChunkBufferAllocator allocateChunk = NeuralAudioBatchInputBuilder::allocateChunkBuffer);

    const QString &url() const { return m_url; }
    double targetSampleRate() const { return m_targetSampleRate; }
    quint32 readCapacity() const { return m_readCapacity; }
    const ConversionOverride &conversionOverride() const { return m_conversionOverride; }

    tl::expected<NeuralAudioFileTranscriptionOutput, NeuralAudioFileTranscriptionError> run(
        const CancellationToken &cancellation = CancellationToken::none()) const;

private:
    QString m_url;
    double m_targetSampleRate;
    quint32 m_readCapacity;
    ConversionOverride m_conversionOverride;
    ChunkBufferAllocator m_allocateChunk;
};

} // namespace murmelo
