#pragma once

#include "Services/Audio/Capture/PCMFormat.h"
#include "Services/Audio/Capture/AudioFormatSpec.h"
#include "Services/Audio/Capture/DeviceInfo.h"
#include "Services/Audio/Capture/ManifestCoding.h"
#include "Services/Audio/Capture/SegmentStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace murmelo {

// The manifest entry of one segment file. `file` and `tempFile` are paths as
// stored: relative to the session folder ("segments/seg-0001.caf") as we write
// them; SessionStore::resolveSegmentFile() is the only way to turn one into a path.
struct SegmentInfo {
    qint64 index = 0;
    QString file;
    std::optional<QString> tempFile;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    AudioFormatSpec sourceFormat;
    qint64 frames = 0;
    double durationS = 0;
    std::optional<qint64> silentFrames;
    std::optional<double> silentPercent;
    SegmentStatus status = SegmentStatus::writing;
    DeviceInfo device;

    qint64 id() const { return index; }

    // A segment just begun: status writing, started now, no frames yet.
    static SegmentInfo create(qint64 index, const QString &file, const QString &tempFile,
        const PCMFormat &format, const DeviceInfo &device);

    // Durations are 0 for a rate that is not a finite number above 0, so a bad rate
    // can never make the manifest unwritable.
    void updateFrames(qint64 frameCount, double sampleRate);
    void markClosed(qint64 frameCount, std::optional<qint64> silentFrameCount, double sampleRate);
    void markRecovered(qint64 frameCount, double sampleRate);
    void markCorrupt();

    QJsonObject toJson() const;
    static ManifestCoding::Read<SegmentInfo> fromJson(const QJsonObject &object, const QString &context);

    bool operator==(const SegmentInfo &) const = default;
};

} // namespace murmelo
