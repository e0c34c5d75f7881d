#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace murmelo {

// A property value of an analytics event or error report: string, bool, integer,
// double, dictionary, array or null. QJsonValue holds exactly these.
using AnalyticsValue = QJsonValue;
using AnalyticsProperties = QJsonObject;

// The value trimmed of white space and line breaks, `fallback` when that leaves it
// empty, cut to its first `maxLength` user-perceived characters.
QString sanitizedAnalyticsString(const QString &value, const QString &fallback, int maxLength);

} // namespace murmelo
