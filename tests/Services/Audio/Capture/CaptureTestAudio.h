#pragma once

// Small audio fixtures shared by the capture and transcription tests.

#include "Services/Audio/Capture/AudioFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace murmelo::testing {

// Interleaved frames of a sine tone, the same in every channel.
inline std::vector<float> sineFrames(double sampleRate, quint32 channels, qint64 frames, double frequency,
    float amplitude, qint64 firstFrame = 0)
{
    std::vector<float> samples(std::size_t(frames) * channels);
    for (qint64 f = 0; f < frames; ++f) {
        const auto value = float(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(firstFrame + f) / sampleRate));
        for (quint32 c = 0; c < channels; ++c)
            samples[std::size_t(f) * channels + c] = value;
    }
    return samples;
}

inline bool writeAudioFile(const QString &path, double sampleRate, quint32 channels,
    const std::vector<float> &frames, AudioFileContainer container = AudioFileContainer::caf)
{
    auto file = AudioFile::createForWriting(path, {container, sampleRate, channels});
    if (!file)
        return false;
    if (!frames.empty() && !file->writeFrames(frames.data(), qint64(frames.size() / channels)))
        return false;
    return bool(file->close());
}

inline bool writeTone(const QString &path, double sampleRate, quint32 channels, qint64 frames,
    double frequency, float amplitude, AudioFileContainer container = AudioFileContainer::caf)
{
    return writeAudioFile(path, sampleRate, channels,
        sineFrames(sampleRate, channels, frames, frequency, amplitude), container);
}

struct ReadAudio {
    double sampleRate = 0;
    quint32 channels = 0;
    std::vector<float> samples; // interleaved
    qint64 frames() const { return channels ? qint64(samples.size() / channels) : 0; }
};

inline ReadAudio readAudioFile(const QString &path)
{
    ReadAudio result;
    auto file = AudioFile::openForReading(path);
    if (!file)
        return result;
    result.sampleRate = file->sampleRate();
    result.channels = file->channelCount();
    result.samples.resize(std::size_t(file->length()) * file->channelCount());
    const auto read = file->readFrames(result.samples.data(), file->length());
    result.samples.resize(read ? std::size_t(*read) * file->channelCount() : 0);
    return result;
}

inline double rms(const float *samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Amplitude of the component at `frequency` (Goertzel), on the scale of a sine's peak.
inline double toneAmplitude(const float *samples, std::size_t count, double sampleRate, double frequency)
{
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return count ? 2.0 * std::sqrt(std::max(power, 0.0)) / double(count) : 0;
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace murmelo::testing
