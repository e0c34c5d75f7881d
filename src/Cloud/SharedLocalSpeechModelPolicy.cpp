#include "Cloud/SharedLocalSpeechModelPolicy.h"

#include <QRegularExpression>

#include <algorithm>

namespace murmelo {

std::optional<QString> SharedLocalSpeechModelPolicy::baseCode(const QString &languageCode)
{
    const QString lowered = languageCode.trimmed().toLower();
    if (lowered.isEmpty())
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList pieces = lowered.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.first();
}

SharedLocalSpeechModelChoice SharedLocalSpeechModelPolicy::defaultChoice(
    const QString &primaryLanguageCode, const QStringList &secondaryLanguageCodes)
{
    const auto primary = baseCode(primaryLanguageCode);
    const bool anySecondary = std::any_of(secondaryLanguageCodes.begin(), secondaryLanguageCodes.end(),
        [](const QString &code) { return baseCode(code).has_value(); });
    if (!primary || *primary != QLatin1String("en") || anySecondary)
        return SharedLocalSpeechModelChoice::multilingual;
    return SharedLocalSpeechModelChoice::englishFast;
}

} // namespace murmelo
