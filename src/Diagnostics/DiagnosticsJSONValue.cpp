#include "Diagnostics/DiagnosticsJSONValue.h"

#include "Services/Analytics/ErrorReporting/GraphemeText.h"

#include <QVariant>

#include <array>

namespace murmelo {

namespace {

const QString payloadKey = QStringLiteral("_0");

bool holdsInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

template <typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang 14 does not deduce aggregate template arguments (P1816) yet.
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::optional<DiagnosticsJSONValue> diagnosticsValue(const AnalyticsValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return DiagnosticsJSONValue {GraphemeText::left(value.toString(), diagnosticsStringLimit)};
    case QJsonValue::Bool:
        return DiagnosticsJSONValue {value.toBool()};
    case QJsonValue::Double:
        if (holdsInteger(value))
            return DiagnosticsJSONValue {qint64(value.toInteger())};
        return DiagnosticsJSONValue {value.toDouble()};
    default:
        return std::nullopt;
    }
}

QJsonObject diagnosticsValueToJson(const DiagnosticsJSONValue &value)
{
    return std::visit(
        Overloaded {
            [](const QString &text) {
                return QJsonObject {{QStringLiteral("string"), QJsonObject {{payloadKey, text}}}};
            },
            [](bool flag) {
                return QJsonObject {{QStringLiteral("bool"), QJsonObject {{payloadKey, flag}}}};
            },
            [](qint64 number) {
                return QJsonObject {{QStringLiteral("int"), QJsonObject {{payloadKey, number}}}};
            },
            [](double number) {
                return QJsonObject {{QStringLiteral("double"), QJsonObject {{payloadKey, number}}}};
            },
        },
        value);
}

QJsonObject diagnosticsFieldsToJson(const DiagnosticsFields &fields)
{
    QJsonObject object;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        object.insert(it.key(), diagnosticsValueToJson(it.value()));
    return object;
}

tl::expected<DiagnosticsJSONValue, QString> diagnosticsValueFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return tl::unexpected(QStringLiteral("Expected to decode a dictionary but found another value."));
    const QJsonObject object = json.toObject();
    static const std::array<QString, 4> cases {
        QStringLiteral("string"), QStringLiteral("bool"), QStringLiteral("int"), QStringLiteral("double")};
    QString found;
    int matches = 0;
    for (const QString &name : cases) {
        if (object.contains(name)) {
            found = name;
            ++matches;
        }
    }
    if (matches != 1)
        return tl::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    const QJsonValue wrapper = object.value(found);
    if (!wrapper.isObject())
        return tl::unexpected(QStringLiteral("Expected to decode a dictionary under \"%1\".").arg(found));
    const QJsonObject inner = wrapper.toObject();
    if (!inner.contains(payloadKey))
        return tl::unexpected(QStringLiteral("No value associated with key \"_0\"."));
    const QJsonValue payload = inner.value(payloadKey);
    if (found == QLatin1String("string") && payload.isString())
        return DiagnosticsJSONValue {payload.toString()};
    if (found == QLatin1String("bool") && payload.isBool())
        return DiagnosticsJSONValue {payload.toBool()};
    if (found == QLatin1String("int") && holdsInteger(payload))
        return DiagnosticsJSONValue {qint64(payload.toInteger())};
    if (found == QLatin1String("double") && payload.isDouble())
        return DiagnosticsJSONValue {payload.toDouble()};
    return tl::unexpected(QStringLiteral("Expected to decode %1 but found another value.").arg(found));
}

tl::expected<DiagnosticsFields, QString> diagnosticsFieldsFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return tl::unexpected(QStringLiteral("Expected to decode a dictionary but found another value."));
    DiagnosticsFields fields;
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto value = diagnosticsValueFromJson(it.value());
        if (!value)
            return tl::unexpected(it.key() + QStringLiteral(": ") + value.error());
        fields.insert(it.key(), *value);
    }
    return fields;
}

} // namespace murmelo
