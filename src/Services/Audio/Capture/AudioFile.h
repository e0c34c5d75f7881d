#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/PCMFormat.h"

#include <QString>

#include <tl/expected.hpp>

struct sf_private_tag;

namespace murmelo {

enum class AudioFileContainer { caf, wav };

// What a new audio file holds: linear PCM, 32-bit float, little-endian samples,
// frames interleaved in the file.
struct AudioFileSettings {
    AudioFileContainer container = AudioFileContainer::caf;
    double sampleRate = 0;
    quint32 channelCount = 1;
};

// One open audio file (libsndfile). Readers always receive 32-bit float samples,
// interleaved frame by frame, whatever the file stores. Closing happens on
// destruction when close() was not called.
class AudioFile {
public:
    // Follows a link, but refuses at once whatever is not a regular file (a FIFO, a
    // device) instead of waiting on it or reading it without end.
    static tl::expected<AudioFile, UnderlyingError> openForReading(const QString &path);
    // Creates the file (owner-only) or truncates an existing regular one; the
    // container is taken from the settings, never from the name. A link or a special
    // file at the path is refused and left alone.
    static tl::expected<AudioFile, UnderlyingError> createForWriting(
        const QString &path, const AudioFileSettings &settings);
    // ".caf" gives CAF; every other extension gives WAVE.
    static AudioFileContainer containerForPath(const QString &path);

    AudioFile(AudioFile &&other) noexcept;
    AudioFile &operator=(AudioFile &&other) noexcept;
    AudioFile(const AudioFile &) = delete;
    AudioFile &operator=(const AudioFile &) = delete;
    ~AudioFile();

    // Frames in the file (for a file being written: frames written so far).
    qint64 length() const;
    double sampleRate() const;
    quint32 channelCount() const;
    // The file's own sample type; frames in the file are always interleaved.
    PCMFormat fileFormat() const;
    // What reads deliver: 32-bit float at the file's rate and channel count.
    PCMFormat processingFormat() const;
    qint64 readPosition() const { return m_position; }

    // Reads up to `frames` frames into `interleaved`; 0 at the end.
    tl::expected<qint64, UnderlyingError> readFrames(float *interleaved, qint64 frames);
    tl::expected<void, UnderlyingError> writeFrames(const float *interleaved, qint64 frames);
    // Makes the header describe every frame written so far, so that a reader finds
    // them even if the writer never closes the file.
    void setHeaderUpdatedOnEveryWrite(bool enabled);
    void updateHeader();
    // Header update plus fsync.
    tl::expected<void, UnderlyingError> sync();
    tl::expected<void, UnderlyingError> close();

private:
    AudioFile() = default;
    void release();
    UnderlyingError lastError() const;

    sf_private_tag *m_file = nullptr;
    qint64 m_frames = 0;
    double m_sampleRate = 0;
    quint32 m_channels = 0;
    int m_format = 0;
    int m_descriptor = -1;
    qint64 m_position = 0;
    bool m_writable = false;
};

} // namespace murmelo
