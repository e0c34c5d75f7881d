#include "Services/Audio/Capture/SessionManifest.h"

#include "Services/Audio/Capture/SessionStore.h"
#include "Support/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace murmelo {

SessionManifest SessionManifest::create(const QString &sessionID, CaptureMode mode)
{
    SessionManifest manifest;
    manifest.sessionID = sessionID;
    manifest.mode = mode;
    manifest.createdAt = QDateTime::currentDateTimeUtc();
    manifest.asrTargetFormat = AudioFormatSpec::asrTarget();
    manifest.events.append(ManifestEvent::create(ManifestEvent::EventType::sessionStart));
    manifest.status = SessionStatus::active;
    manifest.lastUpdatedAt = QDateTime::currentDateTimeUtc();
    return manifest;
}

ManifestCoding::Read<SessionManifest> SessionManifest::decode(const QByteArray &data)
{
    using C = ManifestCoding;
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return tl::unexpected(C::error(C::Failure::notJson,
            QStringLiteral("The manifest is not valid JSON: ") + parseError.errorString()));
    if (!document.isObject())
        return tl::unexpected(
            C::error(C::Failure::wrongType, QStringLiteral("The manifest is not a JSON object")));
    const QJsonObject root = document.object();
    const QString context = QStringLiteral("the manifest");

    SessionManifest manifest;
    auto schema = C::requiredInteger(root, QStringLiteral("schema_version"), context);
    if (!schema)
        return tl::unexpected(schema.error());
    manifest.schemaVersion = *schema;
    auto sessionID = C::requiredString(root, QStringLiteral("session_id"), context);
    if (!sessionID)
        return tl::unexpected(sessionID.error());
    manifest.sessionID = *sessionID;
    auto createdAt = C::requiredDate(root, QStringLiteral("created_at"), context);
    if (!createdAt)
        return tl::unexpected(createdAt.error());
    manifest.createdAt = *createdAt;
    auto mode = C::requiredEnum<CaptureMode>(root, QStringLiteral("mode"), context);
    if (!mode)
        return tl::unexpected(mode.error());
    manifest.mode = *mode;
    auto targetObject = C::requiredObject(root, QStringLiteral("asr_target_format"), context);
    if (!targetObject)
        return tl::unexpected(targetObject.error());
    auto target = AudioFormatSpec::fromJson(*targetObject, QStringLiteral("asr_target_format"));
    if (!target)
        return tl::unexpected(target.error());
    manifest.asrTargetFormat = *target;

    auto segments = C::requiredArray(root, QStringLiteral("segments"), context);
    if (!segments)
        return tl::unexpected(segments.error());
    for (qsizetype i = 0; i < segments->size(); ++i) {
        const QString where = QStringLiteral("segments[%1]").arg(i);
        const QJsonValue value = segments->at(i);
        if (!value.isObject())
            return tl::unexpected(C::error(C::Failure::wrongType, QStringLiteral("Wrong type for ") + where));
        auto segment = SegmentInfo::fromJson(value.toObject(), where);
        if (!segment)
            return tl::unexpected(segment.error());
        manifest.segments.append(*segment);
    }

    auto events = C::requiredArray(root, QStringLiteral("events"), context);
    if (!events)
        return tl::unexpected(events.error());
    for (qsizetype i = 0; i < events->size(); ++i) {
        const QString where = QStringLiteral("events[%1]").arg(i);
        const QJsonValue value = events->at(i);
        if (!value.isObject())
            return tl::unexpected(C::error(C::Failure::wrongType, QStringLiteral("Wrong type for ") + where));
        auto event = ManifestEvent::fromJson(value.toObject(), where);
        if (!event)
            return tl::unexpected(event.error());
        manifest.events.append(*event);
    }

    auto status = C::requiredString(root, QStringLiteral("status"), context);
    if (!status)
        return tl::unexpected(status.error());
    manifest.status = decodeSessionStatus(*status);
    auto lastUpdatedAt = C::requiredDate(root, QStringLiteral("last_updated_at"), context);
    if (!lastUpdatedAt)
        return tl::unexpected(lastUpdatedAt.error());
    manifest.lastUpdatedAt = *lastUpdatedAt;
    return manifest;
}

ManifestCoding::Read<QByteArray> SessionManifest::encodedData() const
{
    QJsonArray segmentArray;
    for (const SegmentInfo &segment : segments) {
        const bool finite = std::isfinite(segment.durationS)
            && (!segment.silentPercent || std::isfinite(*segment.silentPercent));
        if (!finite)
            return tl::unexpected(ManifestCoding::error(ManifestCoding::Failure::notFinite,
                QStringLiteral("Segment %1 holds a number that is not finite").arg(segment.index)));
        segmentArray.append(segment.toJson());
    }
    QJsonArray eventArray;
    for (const ManifestEvent &event : events)
        eventArray.append(event.toJson());

    const QJsonObject root {
        {QStringLiteral("schema_version"), schemaVersion},
        {QStringLiteral("session_id"), sessionID},
        {QStringLiteral("created_at"), formatManifestDate(createdAt)},
        {QStringLiteral("mode"), enumToString(mode)},
        {QStringLiteral("asr_target_format"), asrTargetFormat.toJson()},
        {QStringLiteral("segments"), segmentArray},
        {QStringLiteral("events"), eventArray},
        {QStringLiteral("status"), enumToString(status)},
        {QStringLiteral("last_updated_at"), formatManifestDate(lastUpdatedAt)},
    };
    // QJsonObject keeps its keys sorted, so every level comes out in key order.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QStringList SessionManifest::segmentFileURLs(const QString &sessionDirectory) const
{
    QList<SegmentInfo> usable;
    for (const SegmentInfo &segment : segments) {
        if (isUsable(segment.status))
            usable.append(segment);
    }
    std::stable_sort(usable.begin(), usable.end(),
        [](const SegmentInfo &a, const SegmentInfo &b) { return a.index < b.index; });
    QStringList paths;
    for (const SegmentInfo &segment : usable) {
        if (const auto path = SessionStore::resolveSegmentFile(segment.file, sessionDirectory))
            paths.append(*path);
        else
            Logger::warning(QStringLiteral("Skipping segment %1: its file path leaves the session folder")
                                .arg(segment.index),
                LogCategory::audio);
    }
    return paths;
}

qint64 SessionManifest::nextSegmentIndex() const
{
    qint64 highest = 0;
    for (const SegmentInfo &segment : segments)
        highest = std::max(highest, segment.index);
    return segments.isEmpty() ? 1 : highest + 1;
}

double SessionManifest::totalDuration() const
{
    double total = 0;
    for (const SegmentInfo &segment : segments) {
        if (isUsable(segment.status))
            total += segment.durationS;
    }
    return total;
}

} // namespace murmelo
