#include "Settings/WordReplacementRule.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace murmelo {

namespace {

QString foldedForComparison(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        stripped.append(c);
    }
    return stripped.toCaseFolded();
}

bool readText(const QJsonObject &object, const QString &key, QString *out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

} // namespace

bool WordReplacementRule::conflicts(const WordReplacementRule &other) const
{
    if (matchCaseSensitive && other.matchCaseSensitive)
        return original.normalized(QString::NormalizationForm_C)
            == other.original.normalized(QString::NormalizationForm_C);
    return foldedForComparison(original) == foldedForComparison(other.original);
}

bool WordReplacementRule::operator==(const WordReplacementRule &other) const
{
    return matchCaseSensitive == other.matchCaseSensitive
        && original.normalized(QString::NormalizationForm_C)
        == other.original.normalized(QString::NormalizationForm_C)
        && replacement.normalized(QString::NormalizationForm_C)
        == other.replacement.normalized(QString::NormalizationForm_C);
}

QJsonObject WordReplacementRule::toJson() const
{
    return QJsonObject {{QStringLiteral("original"), original}, {QStringLiteral("replacement"), replacement},
        {QStringLiteral("matchCaseSensitive"), matchCaseSensitive}};
}

std::optional<WordReplacementRule> WordReplacementRule::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    WordReplacementRule rule;
    if (!readText(object, QStringLiteral("original"), &rule.original)
        || !readText(object, QStringLiteral("replacement"), &rule.replacement))
        return std::nullopt;
    const QJsonValue caseSensitive = object.value(QStringLiteral("matchCaseSensitive"));
    if (caseSensitive.isBool())
        rule.matchCaseSensitive = caseSensitive.toBool();
    else if (!caseSensitive.isUndefined() && !caseSensitive.isNull())
        return std::nullopt;
    return rule;
}

QByteArray encodeWordReplacements(const WordReplacementRules &rules)
{
    QJsonArray array;
    for (const WordReplacementRule &rule : rules)
        array.append(rule.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<WordReplacementRules> decodeWordReplacements(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    WordReplacementRules rules;
    for (const QJsonValue &element : document.array()) {
        const auto rule = WordReplacementRule::fromJson(element);
        if (!rule)
            return std::nullopt;
        rules.append(*rule);
    }
    return rules;
}

} // namespace murmelo
