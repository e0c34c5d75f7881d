#pragma once

#include "Services/Audio/Capture/PCMFormat.h"
#include "Services/Audio/Capture/ManifestCoding.h"

#include <QJsonObject>
#include <QString>

namespace murmelo {

// An audio format as a manifest records it.
struct AudioFormatSpec {
    qint64 sampleRateHz = 0;
    qint64 channels = 0;
    QString pcm; // "f32" or "i16" when written by us; any text is read

    // 16000 Hz, one channel, "f32": what speech recognition reads.
    static const AudioFormatSpec &asrTarget();
    // The rate truncated to whole hertz; "f32" for 32-bit float, "i16" for any other sample type.
    static AudioFormatSpec fromFormat(const PCMFormat &format);

    QJsonObject toJson() const;
    static ManifestCoding::Read<AudioFormatSpec> fromJson(const QJsonObject &object, const QString &context);

    bool operator==(const AudioFormatSpec &) const = default;
};

} // namespace murmelo
