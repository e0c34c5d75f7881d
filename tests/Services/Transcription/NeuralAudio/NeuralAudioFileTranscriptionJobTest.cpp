#include "Services/Transcription/NeuralAudio/NeuralAudioFileTranscriptionJob.h"

#include "Services/Audio/Capture/AudioFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace murmelo;

namespace {

using Warning = NeuralAudioFileTranscriptionWarning;

void writeWav(const QString &path, qint64 frames, double rate = 16000, quint32 channels = 1)
{
    auto file = AudioFile::createForWriting(path, {AudioFileContainer::wav, rate, channels});
    ASSERT_TRUE(file);
    std::vector<float> samples(size_t(frames) * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i / channels) / rate));
    ASSERT_TRUE(file->writeFrames(samples.data(), frames));
    ASSERT_TRUE(file->close());
}

double rms(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

TEST(NeuralAudioFileTranscriptionJobTest, ReadsEveryFormatIntoSixteenKilohertzMono)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is needed to make the files";
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.wav"));
    writeWav(source, 3 * 44100, 44100, 2);
    const QStringList extensions {QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("mp3"),
        QStringLiteral("m4a"), QStringLiteral("opus"), QStringLiteral("mp4")};
    for (const QString &extension : extensions) {
        SCOPED_TRACE(extension.toStdString());
        const QString path = folder.filePath(QStringLiteral("tone.") + extension);
        QStringList args {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-i"), source};
        if (extension == QStringLiteral("mp4"))
            args << QStringLiteral("-c:a") << QStringLiteral("aac");
        ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), args << path), 0);

        const auto output = NeuralAudioFileTranscriptionJob(path, 16000).run();
        ASSERT_TRUE(output) << output.error().message.toStdString();
        // The resampler may hold back a short last chunk until the end of the stream
        // (it is not lost: the job drains it); nothing else is warned about.
        for (const auto &warning : output->warnings)
            EXPECT_EQ(warning.code(), QStringLiteral("file_chunk_zero_samples"));
        EXPECT_LE(output->warnings.size(), 1u);
        auto samples = output->sampleStore->readAllSamples();
        ASSERT_TRUE(samples);
        // Lossy encoders add a little padding; the length stays within 0.1 s.
        EXPECT_NEAR(double(samples->size()), 3.0 * 16000, 1600);
        EXPECT_NEAR(rms(*samples), 0.5 / std::sqrt(2.0), 0.05);
    }
}

TEST(NeuralAudioFileTranscriptionJobTest, TruncatedAndForeignFiles)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is needed to make the files";
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("tone.wav"));
    writeWav(wav, 4 * 16000);
    const QString mp3 = folder.filePath(QStringLiteral("tone.mp3"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-i"), wav, mp3}),
        0);
    // Cut to half: the header still promises every frame.
    for (const QString &path : {wav, mp3}) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.resize(file.size() / 2));
        const auto output = NeuralAudioFileTranscriptionJob(path, 16000).run();
        ASSERT_TRUE(output) << output.error().message.toStdString();
        const qint64 samples = output->sampleStore->totalSamples();
        EXPECT_NEAR(double(samples), 2.0 * 16000, 3200);
        EXPECT_EQ(output->totalFramesRead > 0, true);
    }

    const QString text = folder.filePath(QStringLiteral("notes.m4a"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("this is not audio at all\n");
    notes.close();
    const auto refused = NeuralAudioFileTranscriptionJob(text, 16000).run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, NeuralAudioFileTranscriptionErrorKind::openFailed);
    EXPECT_FALSE(
        NeuralAudioFileTranscriptionJob(folder.filePath(QStringLiteral("missing.wav")), 16000).run());
}

TEST(NeuralAudioFileTranscriptionJobTest, ChunksOverrideAndWarnings)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    writeWav(path, 10000);

    std::vector<std::pair<qint64, quint32>> chunks;
    const NeuralAudioFileTranscriptionJob job(
        path, 16000, 4096, [&](const AudioPCMBuffer &buffer, qint64 start) {
            chunks.push_back({start, buffer.frameLength()});
            return tl::expected<std::vector<float>, UnderlyingError>(
                start == 4096 ? std::vector<float> {} : buffer.interleavedSamples());
        });
    EXPECT_EQ(job.readCapacity(), 4096u);
    const auto output = job.run();
    ASSERT_TRUE(output);
    EXPECT_EQ(chunks, (std::vector<std::pair<qint64, quint32>> {{0, 4096}, {4096, 4096}, {8192, 1808}}));
    EXPECT_EQ(output->totalFramesRead, 10000);
    EXPECT_EQ(output->sampleStore->totalSamples(), 10000 - 4096);
    ASSERT_EQ(output->warnings.size(), 1u);
    const Warning &warning = output->warnings[0];
    EXPECT_EQ(warning.kind, Warning::Kind {Warning::ZeroSamples {4096}});
    EXPECT_EQ(warning.code(), QStringLiteral("file_chunk_zero_samples"));
    EXPECT_EQ(warning.severity(), TrackedError::Severity::warning);
    const auto fields = warning.diagnosticFields(QStringLiteral("  ") + QString(100, QLatin1Char('a')));
    EXPECT_EQ(fields.value(QStringLiteral("chunk_start_frame")).toInteger(), 4096);
    EXPECT_EQ(fields.value(QStringLiteral("file_path")).toString(), QString(80, QLatin1Char('a')));
    EXPECT_EQ(Warning {Warning::BufferAllocationFailed {3}}
                  .diagnosticFields(QStringLiteral(" \n"))
                  .value(QStringLiteral("file_path"))
                  .toString(),
        QStringLiteral("unknown"));

    const NeuralAudioFileTranscriptionJob failing(
        path, 16000, 4096, [](const AudioPCMBuffer &, qint64 start) {
            if (start == 8192)
                return tl::expected<std::vector<float>, UnderlyingError>(
                    tl::unexpected(UnderlyingError {QStringLiteral("test"), 1, QStringLiteral("no")}));
            return tl::expected<std::vector<float>, UnderlyingError>(std::vector<float>(10, 0.0f));
        });
    const auto failed = failing.run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, NeuralAudioFileTranscriptionErrorKind::conversionFailed);
    EXPECT_EQ(failed.error().startFrame, 8192);
    EXPECT_EQ(failed.error().message, QStringLiteral("Audio conversion failed while transcribing file"));

    const QString empty = folder.filePath(QStringLiteral("empty.wav"));
    writeWav(empty, 0);
    const auto nothing = NeuralAudioFileTranscriptionJob(empty, 16000).run();
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->totalFramesRead, 0);
    EXPECT_EQ(nothing->sampleStore->totalSamples(), 0);
    EXPECT_TRUE(nothing->warnings.empty());
}

TEST(NeuralAudioFileTranscriptionJobTest, CancellationEndsTheRun)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    writeWav(path, 16000);
    CancellationSource source;
    source.cancel();
    const auto run = NeuralAudioFileTranscriptionJob(path, 16000).run(source.token());
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, NeuralAudioFileTranscriptionErrorKind::cancelled);
}

TEST(NeuralAudioFileTranscriptionJobTest, BufferThatCannotBeHadEndsTheReadingWithAWarning)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    writeWav(path, 10000, 48000, 2);
    const auto sampleFiles = [] {
        const auto sampleFolder = AudioSampleAccumulator::sampleFolder();
        return sampleFolder ? QDir(*sampleFolder).entryList(QDir::Files) : QStringList();
    };
    const QStringList filesBefore = sampleFiles();

    struct Case {
        const char *name;
        int failingCall; // 1-based allocation that fails
        qint64 framesRead;
        qint64 warningPosition;
    };
    for (const Case &c : {Case {"first chunk", 1, 0, 0}, Case {"third chunk", 3, 8192, 8192}}) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::vector<std::pair<quint32, quint32>> requests;
        const NeuralAudioFileTranscriptionJob job(path, 16000, 4096, {},
            [&](const PCMFormat &format, quint32 frames) -> std::optional<AudioPCMBuffer> {
                requests.push_back({format.channelCount, frames});
                if (++calls == c.failingCall)
                    return std::nullopt;
                return AudioPCMBuffer::create(format, frames);
            });
        const auto output = job.run();
        ASSERT_TRUE(output) << output.error().message.toStdString();
        EXPECT_EQ(calls, c.failingCall) << "no buffer is asked for after the failed one";
        EXPECT_EQ(requests.front(), (std::pair<quint32, quint32> {2, 4096}));
        EXPECT_EQ(output->totalFramesRead, c.framesRead);
        ASSERT_EQ(output->warnings.size(), 1u);
        const Warning &warning = output->warnings.back();
        EXPECT_EQ(warning.kind, Warning::Kind {Warning::BufferAllocationFailed {c.warningPosition}});
        EXPECT_EQ(warning.code(), QStringLiteral("buffer_allocation_failed"));
        EXPECT_EQ(warning.message(), QStringLiteral("Failed to allocate audio buffer for file chunk"));
        EXPECT_EQ(warning.severity(), TrackedError::Severity::error);
        EXPECT_FALSE(warning.underlyingError());
        EXPECT_EQ(warning.diagnosticFields(QStringLiteral("tone.wav")),
            (QMap<QString, AnalyticsValue> {{QStringLiteral("file_position"), qint64(c.warningPosition)},
                {QStringLiteral("file_path"), QStringLiteral("tone.wav")}}));
        // What was read before the failure is kept, drained from the resampler.
        EXPECT_NEAR(double(output->sampleStore->totalSamples()), double(c.framesRead) / 3.0, 1.0);
        EXPECT_EQ(sampleFiles().size(), filesBefore.size() + 1) << "the output holds its store";
    }
    EXPECT_EQ(sampleFiles(), filesBefore) << "a released output deletes its sample file";

    // A failed run releases the store it was filling.
    const NeuralAudioFileTranscriptionJob failing(
        path, 16000, 4096, [](const AudioPCMBuffer &, qint64 start) {
            if (start > 0)
                return tl::expected<std::vector<float>, UnderlyingError>(
                    tl::unexpected(UnderlyingError {QStringLiteral("test"), 1, QStringLiteral("no")}));
            return tl::expected<std::vector<float>, UnderlyingError>(std::vector<float>(100, 0.1f));
        });
    ASSERT_FALSE(failing.run());
    EXPECT_EQ(sampleFiles(), filesBefore);
}

TEST(NeuralAudioFileTranscriptionJobTest, OversizedReadCapacityIsRefusedNotAllocated)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    writeWav(path, 1000);
    // A whole 32-bit chunk of stereo floats would be 32 GB; the default allocator
    // refuses it instead of taking the machine's memory.
    EXPECT_FALSE(NeuralAudioBatchInputBuilder::allocateChunkBuffer(PCMFormat(48000, 2), 0xFFFFFFFFu));
    EXPECT_FALSE(NeuralAudioBatchInputBuilder::allocateChunkBuffer(
        PCMFormat(48000, 1), quint32(NeuralAudioBatchInputBuilder::maxChunkBufferBytes / sizeof(float) + 1)));
    EXPECT_TRUE(NeuralAudioBatchInputBuilder::allocateChunkBuffer(PCMFormat(48000, 2), 65536));

    // A file shorter than the capacity asks only for its own length.
    const auto output = NeuralAudioFileTranscriptionJob(path, 16000, 0xFFFFFFFFu).run();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->totalFramesRead, 1000);
    EXPECT_TRUE(output->warnings.empty());
}
