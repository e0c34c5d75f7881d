#include "Services/Audio/Capture/ManifestEvent.h"

namespace murmelo {

ManifestEvent ManifestEvent::create(EventType type, std::optional<Details> details)
{
    return {QDateTime::currentDateTimeUtc(), type, std::move(details)};
}

ManifestEvent ManifestEvent::deviceChange(const QString &from, const QString &to)
{
    return create(
        EventType::deviceChange, Details {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
}

ManifestEvent ManifestEvent::segmentRotation(qint64 index, const QString &reason)
{
    return create(EventType::segmentRotation,
        Details {
            {QStringLiteral("segment_index"), QString::number(index)}, {QStringLiteral("reason"), reason}});
}

QJsonObject ManifestEvent::toJson() const
{
    QJsonObject object {
        {QStringLiteral("t"), formatManifestDate(t)}, {QStringLiteral("type"), enumToString(type)}};
    if (details) {
        QJsonObject values;
        for (auto it = details->cbegin(); it != details->cend(); ++it)
            values.insert(it.key(), it.value());
        object.insert(QStringLiteral("details"), values);
    }
    return object;
}

ManifestCoding::Read<ManifestEvent> ManifestEvent::fromJson(const QJsonObject &object, const QString &context)
{
    const auto t = ManifestCoding::requiredDate(object, QStringLiteral("t"), context);
    if (!t)
        return tl::unexpected(t.error());
    const auto type = ManifestCoding::requiredEnum<EventType>(object, QStringLiteral("type"), context);
    if (!type)
        return tl::unexpected(type.error());
    ManifestEvent event {*t, *type, std::nullopt};
    const QJsonValue details = object.value(QStringLiteral("details"));
    if (details.isUndefined() || details.isNull())
        return event;
    if (!details.isObject())
        return tl::unexpected(ManifestCoding::error(ManifestCoding::Failure::wrongType,
            QStringLiteral("Wrong type for key \"details\" in ") + context));
    Details values;
    const QJsonObject detailObject = details.toObject();
    for (auto it = detailObject.begin(); it != detailObject.end(); ++it) {
        if (!it.value().isString())
            return tl::unexpected(ManifestCoding::error(ManifestCoding::Failure::wrongType,
                QStringLiteral("Wrong type for key \"%1\" in %2.details").arg(it.key(), context)));
        values.insert(it.key(), it.value().toString());
    }
    event.details = std::move(values);
    return event;
}

} // namespace murmelo
