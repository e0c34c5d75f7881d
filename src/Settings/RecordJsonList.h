#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

#include <optional>

namespace murmelo {

// A list of JSON-coded settings records stored as one compact JSON array of the
// records' toJson() forms. Decoding refuses the whole list when the data is not an
// array or one element does not decode, so a damaged list is never half read.
template <typename T> QByteArray encodeRecordList(const QList<T> &list)
{
    QJsonArray array;
    for (const T &element : list)
        array.append(element.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

template <typename T> std::optional<QList<T>> decodeRecordList(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<T> list;
    for (const QJsonValue &element : document.array()) {
        auto decoded = T::fromJson(element);
        if (!decoded)
            return std::nullopt;
        list.append(std::move(*decoded));
    }
    return list;
}

} // namespace murmelo
