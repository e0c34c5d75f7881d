#include "Support/AppRule.h"

#include "Support/DestinationClassifier.h"

namespace murmelo {

namespace {

QString withoutSpaces(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

} // namespace

AppRule::Candidates::Candidates(const QStringList &names)
{
    m_names.reserve(names.size());
    for (const QString &name : names)
        m_names.append(Name {name, withoutSpaces(name), DestinationClassifier::nameTokens(name)});
}

AppRule::AppRule(DestinationCategory category, std::optional<DestinationSubcategory> subcategory,
    QString telemetryName, QStringList keywords, MatchMode matchMode)
    : category(category)
    , subcategory(subcategory)
    , telemetryName(std::move(telemetryName))
    , keywords(std::move(keywords))
    , matchMode(matchMode)
{
    for (const QString &keyword : this->keywords) {
        m_compactKeywords.append(withoutSpaces(keyword));
        m_keywordWords.append(keyword.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
}

bool AppRule::matches(const QStringList &candidateNames) const
{
    return matches(Candidates(candidateNames));
}

bool AppRule::matches(const Candidates &candidates) const
{
    switch (matchMode) {
    case MatchMode::acceptAll:
        return true;
    case MatchMode::equals:
        for (const auto &candidate : candidates.m_names) {
            if (keywords.contains(candidate.text))
                return true;
        }
        return false;
    case MatchMode::contains:
        break;
    }

    for (const auto &candidate : candidates.m_names) {
        for (qsizetype i = 0; i < keywords.size(); ++i) {
            if (candidate.text.contains(keywords[i]))
                return true;
            const QString &compact = m_compactKeywords[i];
            if (!compact.isEmpty() && candidate.compact.contains(compact))
                return true;
            const QStringList &words = m_keywordWords[i];
            if (!words.isEmpty() && std::all_of(words.begin(), words.end(), [&](const QString &word) {
                    return candidate.words.contains(word);
                }))
                return true;
        }
    }
    return false;
}

} // namespace murmelo
