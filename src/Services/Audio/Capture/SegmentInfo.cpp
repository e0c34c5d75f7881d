#include "Services/Audio/Capture/SegmentInfo.h"

#include <cmath>

namespace murmelo {

namespace {

double durationOf(qint64 frames, double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0)
        return 0;
    return double(frames) / sampleRate;
}

} // namespace

SegmentInfo SegmentInfo::create(qint64 index, const QString &file, const QString &tempFile,
    const PCMFormat &format, const DeviceInfo &device)
{
    SegmentInfo info;
    info.index = index;
    info.file = file;
    info.tempFile = tempFile;
    info.startedAt = QDateTime::currentDateTimeUtc();
    info.sourceFormat = AudioFormatSpec::fromFormat(format);
    info.status = SegmentStatus::writing;
    info.device = device;
    return info;
}

void SegmentInfo::updateFrames(qint64 frameCount, double sampleRate)
{
    frames = frameCount;
    durationS = durationOf(frameCount, sampleRate);
}

void SegmentInfo::markClosed(qint64 frameCount, std::optional<qint64> silentFrameCount, double sampleRate)
{
    status = SegmentStatus::closed;
    endedAt = QDateTime::currentDateTimeUtc();
    tempFile.reset();
    updateFrames(frameCount, sampleRate);
    if (silentFrameCount) {
        silentFrames = *silentFrameCount;
        silentPercent = frameCount < 1 ? 0.0 : double(*silentFrameCount) / double(frameCount) * 100.0;
    }
}

void SegmentInfo::markRecovered(qint64 frameCount, double sampleRate)
{
    status = SegmentStatus::recovered;
    endedAt = QDateTime::currentDateTimeUtc();
    tempFile.reset();
    updateFrames(frameCount, sampleRate);
    silentFrames.reset();
    silentPercent.reset();
}

void SegmentInfo::markCorrupt()
{
    status = SegmentStatus::corrupt;
    endedAt = QDateTime::currentDateTimeUtc();
}

QJsonObject SegmentInfo::toJson() const
{
    QJsonObject object {
        {QStringLiteral("index"), index},
        {QStringLiteral("file"), file},
        {QStringLiteral("started_at"), formatManifestDate(startedAt)},
        {QStringLiteral("source_format"), sourceFormat.toJson()},
        {QStringLiteral("frames"), frames},
        {QStringLiteral("duration_s"), durationS},
        {QStringLiteral("status"), enumToString(status)},
        {QStringLiteral("device"), device.toJson()},
    };
    if (tempFile)
        object.insert(QStringLiteral("temp_file"), *tempFile);
    if (endedAt)
        object.insert(QStringLiteral("ended_at"), formatManifestDate(*endedAt));
    if (silentFrames)
        object.insert(QStringLiteral("silent_frames"), *silentFrames);
    if (silentPercent)
        object.insert(QStringLiteral("silent_percent"), *silentPercent);
    return object;
}

ManifestCoding::Read<SegmentInfo> SegmentInfo::fromJson(const QJsonObject &object, const QString &context)
{
    using C = ManifestCoding;
    SegmentInfo info;
    auto index = C::requiredInteger(object, QStringLiteral("index"), context);
    if (!index)
        return tl::unexpected(index.error());
    info.index = *index;
    auto file = C::requiredString(object, QStringLiteral("file"), context);
    if (!file)
        return tl::unexpected(file.error());
    info.file = *file;
    auto tempFile = C::optionalString(object, QStringLiteral("temp_file"), context);
    if (!tempFile)
        return tl::unexpected(tempFile.error());
    info.tempFile = *tempFile;
    auto startedAt = C::requiredDate(object, QStringLiteral("started_at"), context);
    if (!startedAt)
        return tl::unexpected(startedAt.error());
    info.startedAt = *startedAt;
    auto endedAt = C::optionalDate(object, QStringLiteral("ended_at"), context);
    if (!endedAt)
        return tl::unexpected(endedAt.error());
    info.endedAt = *endedAt;
    auto formatObject = C::requiredObject(object, QStringLiteral("source_format"), context);
    if (!formatObject)
        return tl::unexpected(formatObject.error());
    auto format = AudioFormatSpec::fromJson(*formatObject, context + QStringLiteral(".source_format"));
    if (!format)
        return tl::unexpected(format.error());
    info.sourceFormat = *format;
    auto frames = C::requiredInteger(object, QStringLiteral("frames"), context);
    if (!frames)
        return tl::unexpected(frames.error());
    info.frames = *frames;
    auto duration = C::requiredNumber(object, QStringLiteral("duration_s"), context);
    if (!duration)
        return tl::unexpected(duration.error());
    info.durationS = *duration;
    auto silentFrames = C::optionalInteger(object, QStringLiteral("silent_frames"), context);
    if (!silentFrames)
        return tl::unexpected(silentFrames.error());
    info.silentFrames = *silentFrames;
    auto silentPercent = C::optionalNumber(object, QStringLiteral("silent_percent"), context);
    if (!silentPercent)
        return tl::unexpected(silentPercent.error());
    info.silentPercent = *silentPercent;
    auto status = C::requiredEnum<SegmentStatus>(object, QStringLiteral("status"), context);
    if (!status)
        return tl::unexpected(status.error());
    info.status = *status;
    auto deviceObject = C::requiredObject(object, QStringLiteral("device"), context);
    if (!deviceObject)
        return tl::unexpected(deviceObject.error());
    auto device = DeviceInfo::fromJson(*deviceObject, context + QStringLiteral(".device"));
    if (!device)
        return tl::unexpected(device.error());
    info.device = *device;
    return info;
}

} // namespace murmelo
