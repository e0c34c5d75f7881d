#include "Services/Transcription/NeuralAudio/NeuralAudioFileSource.h"

#include "Services/Audio/Capture/AudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <vector>

namespace murmelo {

namespace {

class SndfileSource : public NeuralAudioFileSource {
public:
    explicit SndfileSource(AudioFile file)
        : m_file(std::move(file))
    {
    }
    double sampleRate() const override { return m_file.sampleRate(); }
    quint32 channelCount() const override { return m_file.channelCount(); }
    std::optional<qint64> length() const override { return m_file.length(); }
    qint64 readPosition() const override { return m_file.readPosition(); }
    tl::expected<qint64, UnderlyingError> readFrames(float *interleaved, qint64 frames) override
    {
        return m_file.readFrames(interleaved, frames);
    }

private:
    AudioFile m_file;
};

UnderlyingError ffmpegError(int code, const QString &what)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return {QStringLiteral("FFmpeg"), code, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(text))};
}

class FFmpegSource : public NeuralAudioFileSource {
public:
    ~FFmpegSource() override
    {
        swr_free(&m_resampler);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    tl::expected<void, UnderlyingError> open(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (int rc = avformat_open_input(&m_format, name.constData(), nullptr, nullptr); rc < 0)
            return tl::unexpected(ffmpegError(rc, QStringLiteral("cannot open the file")));
        if (int rc = avformat_find_stream_info(m_format, nullptr); rc < 0)
            return tl::unexpected(ffmpegError(rc, QStringLiteral("cannot read the file's streams")));
        const AVCodec *decoder = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (m_stream < 0 || !decoder)
            return tl::unexpected(ffmpegError(m_stream < 0 ? m_stream : AVERROR_DECODER_NOT_FOUND,
                QStringLiteral("the file has no audio that can be decoded")));
        m_codec = avcodec_alloc_context3(decoder);
        if (!m_codec)
            return tl::unexpected(ffmpegError(AVERROR(ENOMEM), QStringLiteral("cannot make a decoder")));
        avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar);
        if (int rc = avcodec_open2(m_codec, decoder, nullptr); rc < 0)
            return tl::unexpected(ffmpegError(rc, QStringLiteral("cannot open the decoder")));
        m_channels = quint32(std::max(1, m_codec->ch_layout.nb_channels));
        m_rate = m_codec->sample_rate;
        if (m_rate <= 0)
            return tl::unexpected(
                ffmpegError(AVERROR_INVALIDDATA, QStringLiteral("the audio has no sample rate")));
        if (int rc = swr_alloc_set_opts2(&m_resampler, &m_codec->ch_layout, AV_SAMPLE_FMT_FLT, m_rate,
                &m_codec->ch_layout, m_codec->sample_fmt, m_rate, 0, nullptr);
            rc < 0 || swr_init(m_resampler) < 0)
            return tl::unexpected(
                ffmpegError(rc < 0 ? rc : AVERROR(EINVAL), QStringLiteral("cannot convert the samples")));
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame)
            return tl::unexpected(
                ffmpegError(AVERROR(ENOMEM), QStringLiteral("cannot allocate decoding buffers")));
        return {};
    }

    double sampleRate() const override { return m_rate; }
    quint32 channelCount() const override { return m_channels; }
    std::optional<qint64> length() const override { return std::nullopt; }
    qint64 readPosition() const override { return m_position; }

    tl::expected<qint64, UnderlyingError> readFrames(float *interleaved, qint64 frames) override
    {
        const size_t wanted = size_t(frames) * m_channels;
        while (m_pending.size() < wanted && !m_ended) {
            if (auto more = decodeMore(); !more)
                return tl::unexpected(more.error());
        }
        const size_t take = std::min(wanted, m_pending.size()) / m_channels * m_channels;
        std::copy_n(m_pending.begin(), take, interleaved);
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(take));
        const qint64 read = qint64(take / m_channels);
        m_position += read;
        return read;
    }

private:
    tl::expected<void, UnderlyingError> receiveFrames()
    {
        while (true) {
            const int rc = avcodec_receive_frame(m_codec, m_frame);
            if (rc == AVERROR(EAGAIN))
                return {};
            if (rc == AVERROR_EOF) {
                m_ended = true;
                return {};
            }
            if (rc < 0)
                return tl::unexpected(ffmpegError(rc, QStringLiteral("cannot decode the audio")));
            const int count = m_frame->nb_samples;
            std::vector<float> out(size_t(count) * m_channels);
            uint8_t *planes[1] = {reinterpret_cast<uint8_t *>(out.data())};
            const int converted = swr_convert(
                m_resampler, planes, count, const_cast<const uint8_t **>(m_frame->extended_data), count);
            av_frame_unref(m_frame);
            if (converted < 0)
                return tl::unexpected(ffmpegError(converted, QStringLiteral("cannot convert the samples")));
            m_pending.insert(m_pending.end(), out.begin(), out.begin() + qsizetype(converted) * m_channels);
        }
    }

    tl::expected<void, UnderlyingError> decodeMore()
    {
        const int rc = av_read_frame(m_format, m_packet);
        if (rc == AVERROR_EOF || (rc < 0 && avio_feof(m_format->pb))) {
            avcodec_send_packet(m_codec, nullptr); // drain what the decoder holds
            return receiveFrames();
        }
        if (rc < 0)
            return tl::unexpected(ffmpegError(rc, QStringLiteral("cannot read the file")));
        if (m_packet->stream_index == m_stream) {
            const int sent = avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
            // A damaged packet (a cut-off last one) is skipped; the rest still decodes.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                return tl::unexpected(ffmpegError(sent, QStringLiteral("cannot decode the audio")));
            return receiveFrames();
        }
        av_packet_unref(m_packet);
        return {};
    }

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_resampler = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    int m_rate = 0;
    quint32 m_channels = 1;
    qint64 m_position = 0;
    bool m_ended = false;
    std::deque<float> m_pending;
};

} // namespace

tl::expected<std::unique_ptr<NeuralAudioFileSource>, UnderlyingError> FFmpegAudioDecoding::open(
    const QString &path)
{
    auto source = std::make_unique<FFmpegSource>();
    if (auto opened = source->open(path); !opened)
        return tl::unexpected(opened.error());
    return std::unique_ptr<NeuralAudioFileSource>(std::move(source));
}

tl::expected<std::unique_ptr<NeuralAudioFileSource>, UnderlyingError> NeuralAudioFileSource::open(
    const QString &path)
{
    auto file = AudioFile::openForReading(path);
    if (file)
        return std::unique_ptr<NeuralAudioFileSource>(std::make_unique<SndfileSource>(std::move(*file)));
    // AudioFile refuses what is not a regular file; FFmpeg is not asked to read it.
    if (!QFileInfo(path).isFile())
        return tl::unexpected(file.error());
    return FFmpegAudioDecoding::open(path);
}

} // namespace murmelo
