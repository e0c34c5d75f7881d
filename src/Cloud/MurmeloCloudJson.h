#pragma once

#include "Cloud/StrictJsonReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo::cloudjson {

// Writing and reading helpers of the cloud client's records: optional members left
// out when absent, lists of records that fail as a whole.

template <typename T> void insertOptional(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

template <typename Element>
void insertList(QJsonObject &object, const char *key, const std::optional<QList<Element>> &list)
{
    if (!list)
        return;
    QJsonArray array;
    for (const auto &element : *list)
        array.append(element.toJson());
    object.insert(QLatin1String(key), array);
}

template <typename Element>
tl::expected<std::optional<QList<Element>>, DecodingError> readList(StrictJsonReader &reader, const char *key)
{
    const auto array = reader.optionalArray(key);
    if (reader.failed())
        return tl::unexpected(reader.error());
    if (!array)
        return std::nullopt;
    QList<Element> elements;
    for (const QJsonValue &value : *array) {
        auto element = Element::fromJson(value);
        if (!element)
            return tl::unexpected(element.error());
        elements.append(std::move(*element));
    }
    return elements;
}

template <typename Record>
tl::expected<std::optional<Record>, DecodingError> readRecord(StrictJsonReader &reader, const char *key)
{
    const auto object = reader.optionalObject(key);
    if (reader.failed())
        return tl::unexpected(reader.error());
    if (!object)
        return std::nullopt;
    auto record = Record::fromJson(*object);
    if (!record)
        return tl::unexpected(record.error());
    return std::optional<Record>(std::move(*record));
}

inline tl::expected<QJsonObject, DecodingError> objectOf(const QJsonValue &value, const char *what)
{
    if (!value.isObject())
        return tl::unexpected(DecodingError {DecodingErrorKind::typeMismatch,
            QStringLiteral("%1 is not an object.").arg(QLatin1String(what)), {}});
    return value.toObject();
}

} // namespace murmelo::cloudjson
