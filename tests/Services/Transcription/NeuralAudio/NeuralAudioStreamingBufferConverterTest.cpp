#include "Services/Transcription/NeuralAudio/NeuralAudioStreamingBufferConverter.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

const PCMFormat target = PCMFormat::standard(16000, 1);

AudioPCMBuffer bufferOf(const PCMFormat &format, const std::vector<float> &interleaved)
{
    const auto frames = quint32(interleaved.size() / format.channelCount);
    auto buffer = AudioPCMBuffer::create(format, frames);
    buffer->assignInterleaved(interleaved, frames);
    return *buffer;
}

// Feeds `seconds` of a tone in buffers of `chunk` frames and returns everything.
std::vector<float> stream(NeuralAudioStreamingBufferConverter &converter, const PCMFormat &format,
    double seconds, quint32 chunk, double frequency, qint64 &frame)
{
    std::vector<float> out;
    const auto total = qint64(seconds * format.sampleRate);
    for (qint64 done = 0; done < total; done += chunk) {
        const qint64 n = std::min<qint64>(chunk, total - done);
        const auto converted = converter.convert(
            bufferOf(format, sineFrames(format.sampleRate, format.channelCount, n, frequency, 0.5f, frame)));
        EXPECT_TRUE(converted);
        out.insert(out.end(), converted->begin(), converted->end());
        frame += n;
    }
    return out;
}

TEST(NeuralAudioStreamingBufferConverterTest, TargetFormatPassesThroughUnchanged)
{
    NeuralAudioStreamingBufferConverter converter(target);
    const std::vector<float> samples {0.1f, -0.2f, 0.3f};
    EXPECT_EQ(*converter.convert(bufferOf(target, samples)), samples);
    EXPECT_TRUE(converter.convert(bufferOf(target, {}))->empty());
    EXPECT_TRUE(converter.finish()->empty());
}

TEST(NeuralAudioStreamingBufferConverterTest, StreamOfBuffersConvertsAsOneSignal)
{
    NeuralAudioStreamingBufferConverter converter(target);
    const PCMFormat stereo48k {48000, 2, AudioCommonFormat::float32, true};
    qint64 frame = 0;
    std::vector<float> out = stream(converter, stereo48k, 1.0, 4800, 440, frame);
    const auto tail = converter.finish();
    out.insert(out.end(), tail->begin(), tail->end());
    ASSERT_EQ(out.size(), 16000u);
    // One continuous tone: no clicks at buffer edges, so the level holds everywhere.
    EXPECT_NEAR(rms(out.data() + 200, 15600), 0.5 / std::sqrt(2.0), 0.003);
    EXPECT_NEAR(toneAmplitude(out.data() + 200, 15600, 16000, 440), 0.5, 0.01);
}

// Chunking must not change the signal: 1,024-frame buffers give what one buffer of
// the whole recording gives, sample for sample.
TEST(NeuralAudioStreamingBufferConverterTest, ChunkedOutputEqualsOneShotOutput)
{
    const PCMFormat mono48k {48000, 1, AudioCommonFormat::float32, true};
    const qint64 total = 48000 + 37; // not a multiple of the chunk
    qint64 frame = 0;
    NeuralAudioStreamingBufferConverter chunked(target);
    std::vector<float> pieces = stream(chunked, mono48k, double(total) / 48000, 1024, 440, frame);
    const auto tail = chunked.finish();
    pieces.insert(pieces.end(), tail->begin(), tail->end());

    qint64 start = 0;
    NeuralAudioStreamingBufferConverter oneShot(target);
    std::vector<float> whole
        = *oneShot.convert(bufferOf(mono48k, sineFrames(48000, 1, total, 440, 0.5f, start)));
    const auto wholeTail = oneShot.finish();
    whole.insert(whole.end(), wholeTail->begin(), wholeTail->end());

    const auto expected = (total + 2) / 3;
    EXPECT_NEAR(double(pieces.size()), double(expected), 1.0);
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(pieces[i], whole[i], 1e-5f) << "sample " << i;
}

TEST(NeuralAudioStreamingBufferConverterTest, RateChangesLoseNoFrames)
{
    NeuralAudioStreamingBufferConverter converter(target);
    qint64 frame = 0;
    std::vector<float> out
        = stream(converter, {48000, 1, AudioCommonFormat::float32, true}, 0.5, 4096, 440, frame);
    frame = 0;
    auto more = stream(converter, {44100, 1, AudioCommonFormat::float32, true}, 0.5, 1024, 440, frame);
    out.insert(out.end(), more.begin(), more.end());
    frame = 0;
    more = stream(converter, target, 0.25, 1000, 440, frame);
    out.insert(out.end(), more.begin(), more.end());
    const auto tail = converter.finish();
    out.insert(out.end(), tail->begin(), tail->end());
    EXPECT_NEAR(double(out.size()), 8000 + 8000 + 4000, 2);
}

// An empty buffer must not read as the end of the stream (the resampler would flush
// and restart, shifting every later sample).
TEST(NeuralAudioStreamingBufferConverterTest, EmptyBufferMidStreamChangesNothing)
{
    const PCMFormat mono48k {48000, 1, AudioCommonFormat::float32, true};
    const auto run = [&](bool withEmpty) {
        NeuralAudioStreamingBufferConverter converter(target);
        qint64 frame = 0;
        std::vector<float> out = stream(converter, mono48k, 0.25, 1024, 440, frame);
        if (withEmpty) {
            EXPECT_TRUE(converter.convert(bufferOf(mono48k, {}))->empty());
        }
        const auto more = stream(converter, mono48k, 0.25, 1024, 440, frame);
        out.insert(out.end(), more.begin(), more.end());
        const auto tail = converter.finish();
        out.insert(out.end(), tail->begin(), tail->end());
        return out;
    };
    const auto plain = run(false);
    EXPECT_NEAR(double(plain.size()), 8000, 1);
    EXPECT_EQ(run(true), plain);
}

TEST(NeuralAudioStreamingBufferConverterTest, ManyChannelsAreAveraged)
{
    const PCMFormat six {16000, 6, AudioCommonFormat::float32, true};
    NeuralAudioStreamingBufferConverter converter(target);
    std::vector<float> frames;
    for (int f = 0; f < 4; ++f)
        frames.insert(frames.end(), {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(*converter.convert(bufferOf(six, frames)), std::vector<float>(4, 0.0f));
    std::vector<float> loud;
    for (int f = 0; f < 4; ++f)
        loud.insert(loud.end(), {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(*converter.convert(bufferOf(six, loud)), std::vector<float>(4, 0.5f));
}

TEST(NeuralAudioStreamingBufferConverterTest, ErrorsDescribeThemselves)
{
    using Error = NeuralAudioStreamingBufferConverter::ConversionError;
    EXPECT_EQ((Error {Error::Kind::converterCreationFailed, {}, {}, {}}).errorDescription(),
        QStringLiteral("Audio converter creation failed"));
    EXPECT_EQ((Error {Error::Kind::missingFloatChannelData, {}, {}, {}}).errorDescription(),
        QStringLiteral("Converted audio buffer has no float channel data"));
}

} // namespace
