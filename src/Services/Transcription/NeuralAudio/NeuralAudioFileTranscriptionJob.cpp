#include "Services/Transcription/NeuralAudio/NeuralAudioFileTranscriptionJob.h"

#include "Services/Transcription/NeuralAudio/NeuralAudioBatchInputBuilder.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioFileSource.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioStreamingBufferConverter.h"

namespace murmelo {

namespace {

template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

QString sanitisedPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("unknown") : trimmed.left(80);
}

NeuralAudioFileTranscriptionError failure(NeuralAudioFileTranscriptionErrorKind kind, QString message,
    std::optional<UnderlyingError> underlying = std::nullopt, qint64 startFrame = -1)
{
    return {kind, std::move(message), startFrame, std::move(underlying)};
}

} // namespace

QString NeuralAudioFileTranscriptionWarning::code() const
{
    return std::visit(
        Overloaded {[](const ZeroSamples &) { return QStringLiteral("file_chunk_zero_samples"); },
            [](const ReadFailed &) { return QStringLiteral("file_read_failed"); },
            [](const BufferAllocationFailed &) { return QStringLiteral("buffer_allocation_failed"); }},
        kind);
}

QString NeuralAudioFileTranscriptionWarning::message() const
{
    return std::visit(
        Overloaded {
            [](const ZeroSamples &) { return QStringLiteral("Conversion returned zero samples for chunk"); },
            [](const ReadFailed &) { return QStringLiteral("Read error while transcribing file"); },
            [](const BufferAllocationFailed &) {
                return QStringLiteral("Failed to allocate audio buffer for file chunk");
            }},
        kind);
}

TrackedError::Severity NeuralAudioFileTranscriptionWarning::severity() const
{
    return std::holds_alternative<ZeroSamples>(kind) ? TrackedError::Severity::warning
                                                     : TrackedError::Severity::error;
}

std::optional<UnderlyingError> NeuralAudioFileTranscriptionWarning::underlyingError() const
{
    if (const auto *read = std::get_if<ReadFailed>(&kind))
        return read->error;
    return std::nullopt;
}

QMap<QString, AnalyticsValue> NeuralAudioFileTranscriptionWarning::diagnosticFields(
    const QString &filePath) const
{
    QMap<QString, AnalyticsValue> fields {{QStringLiteral("file_path"), sanitisedPath(filePath)}};
    std::visit(Overloaded {[&](const ZeroSamples &w) {
                               fields.insert(QStringLiteral("chunk_start_frame"), qint64(w.startFrame));
                           },
                   [&](const ReadFailed &w) {
                       fields.insert(QStringLiteral("file_position"), qint64(w.position));
                       fields.insert(QStringLiteral("frames_requested"), qint64(w.requested));
                   },
                   [&](const BufferAllocationFailed &w) {
                       fields.insert(QStringLiteral("file_position"), qint64(w.position));
                   }},
        kind);
    return fields;
}

NeuralAudioFileTranscriptionJob::NeuralAudioFileTranscriptionJob(QString url, double targetSampleRate,
    quint32 readCapacity, ConversionOverride conversionOverride, ChunkBufferAllocator allocateChunk)
    : m_url(std::move(url))
    , m_targetSampleRate(targetSampleRate)
    , m_readCapacity(readCapacity)
    , m_conversionOverride(std::move(conversionOverride))
    , m_allocateChunk(
          allocateChunk ? std::move(allocateChunk) : NeuralAudioBatchInputBuilder::allocateChunkBuffer)
{
}

tl::expected<NeuralAudioFileTranscriptionOutput, NeuralAudioFileTranscriptionError>
NeuralAudioFileTranscriptionJob::run(const CancellationToken &cancellation) const
{
    using Kind = NeuralAudioFileTranscriptionErrorKind;
    auto source = NeuralAudioFileSource::open(m_url);
    if (!source)
        return tl::unexpected(failure(Kind::openFailed, source.error().localizedDescription, source.error()));
    NeuralAudioFileSource &file = **source;

    const auto target = NeuralAudioBatchInputBuilder::makeTargetFormat(m_targetSampleRate);
    if (!target)
        return tl::unexpected(failure(Kind::targetFormatFailed, target.error().errorDescription()));
    NeuralAudioStreamingBufferConverter converter(*target);

    auto created = AudioSampleAccumulator::create(m_targetSampleRate, 0.3);
    if (!created)
        return tl::unexpected(failure(Kind::sampleStoreFailed, created.error().message));
    std::shared_ptr<AudioSampleAccumulator> store = std::move(*created);

    const auto processing = PCMFormat(file.sampleRate(), file.channelCount());
    const std::optional<qint64> total = file.length();
    const quint32 capacity = std::max<quint32>(1, m_readCapacity);
    std::vector<NeuralAudioFileTranscriptionWarning> warnings;
    qint64 position = 0;

    const auto append = [&](const std::vector<float> &samples,
                            qint64 chunkStart) -> tl::expected<void, NeuralAudioFileTranscriptionError> {
        if (samples.empty()) {
            warnings.push_back({NeuralAudioFileTranscriptionWarning::ZeroSamples {chunkStart}});
            return {};
        }
        if (auto appended = store->append(samples); !appended)
            return tl::unexpected(failure(Kind::sampleStoreFailed, appended.error().message));
        return {};
    };

    while (!total || position < *total) {
        if (cancellation.isCancelled())
            return tl::unexpected(
                failure(Kind::cancelled, QStringLiteral("The file transcription was cancelled.")));
        const quint32 frames = total ? quint32(std::min<qint64>(*total - position, capacity)) : capacity;
        std::optional<AudioPCMBuffer> buffer = m_allocateChunk(processing, frames);
        if (!buffer) {
            warnings.push_back(
                {NeuralAudioFileTranscriptionWarning::BufferAllocationFailed {file.readPosition()}});
            break;
        }
        auto read = file.readFrames(buffer->channelData(0), frames);
        if (!read) {
            warnings.push_back({NeuralAudioFileTranscriptionWarning::ReadFailed {
                file.readPosition(), frames, read.error()}});
            break;
        }
        if (*read == 0)
            break;
        buffer->setFrameLength(quint32(*read));
        const qint64 chunkStart = position;
        position += *read;

        if (m_conversionOverride) {
            auto converted = m_conversionOverride(*buffer, chunkStart);
            if (!converted)
                return tl::unexpected(failure(Kind::conversionFailed,
                    QStringLiteral("Audio conversion failed while transcribing file"), converted.error(),
                    chunkStart));
            if (auto appended = append(*converted, chunkStart); !appended)
                return tl::unexpected(appended.error());
        } else {
            auto converted = converter.convert(*buffer);
            if (!converted)
                return tl::unexpected(failure(Kind::conversionFailed,
                    QStringLiteral("Audio conversion failed while transcribing file"),
                    converted.error().underlyingError, chunkStart));
            if (auto appended = append(*converted, chunkStart); !appended)
                return tl::unexpected(appended.error());
        }
    }
    // The resampler's last samples belong to the file as well.
    if (!m_conversionOverride) {
        auto rest = converter.finish();
        if (!rest)
            return tl::unexpected(failure(Kind::conversionFailed,
                QStringLiteral("Audio conversion failed while transcribing file"),
                rest.error().underlyingError, position));
        if (!rest->empty()) {
            if (auto appended = store->append(*rest); !appended)
                return tl::unexpected(failure(Kind::sampleStoreFailed, appended.error().message));
        }
    }
    return NeuralAudioFileTranscriptionOutput {std::move(store), position, std::move(warnings)};
}

} // namespace murmelo
