#include "Services/Audio/Capture/AudioFile.h"

#include "Services/Audio/Capture/CaptureFileSystem.h"
#include "Services/Audio/Capture/PlatformError.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace murmelo {

namespace {

UnderlyingError openError()
{
    return platformError::audioFile(sf_error(nullptr), QString::fromLocal8Bit(sf_strerror(nullptr)));
}

AudioCommonFormat commonFormatOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
        return AudioCommonFormat::float32;
    case SF_FORMAT_DOUBLE:
        return AudioCommonFormat::float64;
    case SF_FORMAT_PCM_16:
        return AudioCommonFormat::int16;
    case SF_FORMAT_PCM_32:
        return AudioCommonFormat::int32;
    default:
        return AudioCommonFormat::other;
    }
}

} // namespace

tl::expected<AudioFile, UnderlyingError> AudioFile::openForReading(const QString &path)
{
    // Readers take files the user chose as well as our own, so a link is followed;
    // what it leads to must still be a regular file.
    auto descriptor
        = CaptureFileSystem::openRegularFile(path, O_RDONLY, CaptureFileSystem::LinkPolicy::follow);
    if (!descriptor)
        return tl::unexpected(descriptor.error());
    SF_INFO info {};
    SNDFILE *handle = sf_open_fd(descriptor->get(), SFM_READ, &info, SF_FALSE);
    if (!handle)
        return tl::unexpected(openError());
    AudioFile file;
    file.m_file = handle;
    file.m_frames = info.frames;
    file.m_sampleRate = info.samplerate;
    file.m_channels = quint32(info.channels);
    file.m_format = info.format;
    file.m_descriptor = descriptor->release();
    return file;
}

tl::expected<AudioFile, UnderlyingError> AudioFile::createForWriting(
    const QString &path, const AudioFileSettings &settings)
{
    if (!(settings.sampleRate >= 1 && settings.sampleRate <= 2'000'000) || settings.channelCount < 1
        || settings.channelCount > 1024)
        return tl::unexpected(platformError::audioFile(
            SF_ERR_UNSUPPORTED_ENCODING, QStringLiteral("Unsupported audio format for writing.")));
    SF_INFO info {};
    info.samplerate = int(settings.sampleRate);
    info.channels = int(settings.channelCount);
    info.format = (settings.container == AudioFileContainer::caf ? SF_FORMAT_CAF : SF_FORMAT_WAV)
        | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    if (!sf_format_check(&info))
        return tl::unexpected(platformError::audioFile(
            SF_ERR_UNSUPPORTED_ENCODING, QStringLiteral("Unsupported audio format for writing.")));

    // Audio is private: the file is created owner-only, and a symbolic link at the
    // name is never followed. A FIFO or device left at the name is refused (and left
    // where it is): writes into it could block for ever.
    auto opened = CaptureFileSystem::openRegularFile(
        path, O_RDWR | O_CREAT | O_TRUNC, CaptureFileSystem::LinkPolicy::refuse, 0600);
    if (!opened)
        return tl::unexpected(opened.error());
    const int descriptor = opened->release();
    SNDFILE *handle = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (!handle) {
        const UnderlyingError error = openError();
        ::close(descriptor);
        ::unlink(QFile::encodeName(path).constData());
        return tl::unexpected(error);
    }
    AudioFile file;
    file.m_file = handle;
    file.m_sampleRate = info.samplerate;
    file.m_channels = quint32(info.channels);
    file.m_format = info.format;
    file.m_descriptor = descriptor;
    file.m_writable = true;
    return file;
}

AudioFileContainer AudioFile::containerForPath(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("caf"), Qt::CaseInsensitive) == 0
        ? AudioFileContainer::caf
        : AudioFileContainer::wav;
}

AudioFile::AudioFile(AudioFile &&other) noexcept
{
    *this = std::move(other);
}

AudioFile &AudioFile::operator=(AudioFile &&other) noexcept
{
    if (this != &other) {
        release();
        m_file = std::exchange(other.m_file, nullptr);
        m_frames = other.m_frames;
        m_sampleRate = other.m_sampleRate;
        m_channels = other.m_channels;
        m_format = other.m_format;
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_position = other.m_position;
        m_writable = other.m_writable;
    }
    return *this;
}

AudioFile::~AudioFile()
{
    release();
}

void AudioFile::release()
{
    if (m_file)
        sf_close(std::exchange(m_file, nullptr));
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

qint64 AudioFile::length() const
{
    return m_frames;
}

double AudioFile::sampleRate() const
{
    return m_sampleRate;
}

quint32 AudioFile::channelCount() const
{
    return m_channels;
}

PCMFormat AudioFile::fileFormat() const
{
    return {m_sampleRate, m_channels, commonFormatOf(m_format), true};
}

PCMFormat AudioFile::processingFormat() const
{
    return {m_sampleRate, m_channels, AudioCommonFormat::float32, true};
}

UnderlyingError AudioFile::lastError() const
{
    return platformError::audioFile(sf_error(m_file), QString::fromLocal8Bit(sf_strerror(m_file)));
}

tl::expected<qint64, UnderlyingError> AudioFile::readFrames(float *interleaved, qint64 frames)
{
    if (!m_file || m_writable)
        return tl::unexpected(
            platformError::audioFile(SF_ERR_SYSTEM, QStringLiteral("File not open for reading.")));
    const sf_count_t read = sf_readf_float(m_file, interleaved, frames);
    if (read < 0 || (read == 0 && sf_error(m_file) != SF_ERR_NO_ERROR))
        return tl::unexpected(lastError());
    m_position += read;
    return qint64(read);
}

tl::expected<void, UnderlyingError> AudioFile::writeFrames(const float *interleaved, qint64 frames)
{
    if (!m_file || !m_writable)
        return tl::unexpected(
            platformError::audioFile(SF_ERR_SYSTEM, QStringLiteral("File not open for writing.")));
    if (frames <= 0)
        return {};
    const sf_count_t written = sf_writef_float(m_file, interleaved, frames);
    if (written > 0)
        m_frames += written;
    if (written != frames) {
        UnderlyingError error = lastError();
        if (error.code == SF_ERR_NO_ERROR)
            error = platformError::audioFile(SF_ERR_SYSTEM, QStringLiteral("Short write."));
        return tl::unexpected(error);
    }
    return {};
}

void AudioFile::setHeaderUpdatedOnEveryWrite(bool enabled)
{
    if (m_file && m_writable)
        sf_command(m_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, enabled ? SF_TRUE : SF_FALSE);
}

void AudioFile::updateHeader()
{
    if (m_file && m_writable)
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

tl::expected<void, UnderlyingError> AudioFile::sync()
{
    if (!m_file || !m_writable)
        return {};
    updateHeader();
    if (m_descriptor >= 0 && ::fsync(m_descriptor) != 0)
        return tl::unexpected(platformError::lastPosix());
    return {};
}

tl::expected<void, UnderlyingError> AudioFile::close()
{
    if (!m_file)
        return {};
    SNDFILE *handle = std::exchange(m_file, nullptr);
    const int code = sf_close(handle);
    if (m_descriptor >= 0 && ::close(std::exchange(m_descriptor, -1)) != 0 && code == 0)
        return tl::unexpected(platformError::lastPosix());
    if (code != 0)
        return tl::unexpected(platformError::audioFile(code, QString::fromLocal8Bit(sf_error_number(code))));
    return {};
}

} // namespace murmelo
