#include "Settings/SpeechModelSelection.h"

namespace murmelo {

namespace {

struct ModelFacts {
    const char *displayName;
    const char *languageCode;
    qint64 estimatedDownloadBytes;
    QStringList tagLabels;
};

const ModelFacts &facts(SpeechModelSelection model)
{
    static const ModelFacts multilingual {"Multilingual", "multilingual", 482000000,
        {QStringLiteral("Recommended"), QStringLiteral("25 languages")}};
    static const ModelFacts english {"English", "english", 464000000, {QStringLiteral("English")}};
    static const ModelFacts englishFast {
        "English Fast", "english_fast", 228528592, {QStringLiteral("English")}};
    static const ModelFacts japanese {"Japanese", "japanese", 600000000, {QStringLiteral("Japanese")}};
    static const ModelFacts chinese {
        "Mandarin Chinese", "chinese_mandarin", 600000000, {QStringLiteral("Mandarin")}};
    switch (model) {
    case SpeechModelSelection::multilingualS:
        return multilingual;
    case SpeechModelSelection::englishOnly:
        return english;
    case SpeechModelSelection::englishFast:
        return englishFast;
    case SpeechModelSelection::japanese:
        return japanese;
    case SpeechModelSelection::chinese:
        return chinese;
    }
    return multilingual;
}

} // namespace

QString displayName(SpeechModelSelection model)
{
    return QString::fromUtf8(facts(model).displayName);
}

QString languageCode(SpeechModelSelection model)
{
    return QString::fromUtf8(facts(model).languageCode);
}

std::optional<qint64> estimatedDownloadBytes(SpeechModelSelection model)
{
    return facts(model).estimatedDownloadBytes;
}

QStringList tagLabels(SpeechModelSelection model)
{
    return facts(model).tagLabels;
}

bool isAdditionalLanguageChoice(SpeechModelSelection model)
{
    return SpeechModelChoices::additionalLanguageChoices().contains(model);
}

namespace SpeechModelChoices {

const QList<SpeechModelSelection> &allChoices()
{
    static const QList<SpeechModelSelection> choices {SpeechModelSelection::multilingualS,
        SpeechModelSelection::englishOnly, SpeechModelSelection::englishFast, SpeechModelSelection::japanese,
        SpeechModelSelection::chinese};
    return choices;
}

const QList<SpeechModelSelection> &standardChoices()
{
    static const QList<SpeechModelSelection> choices {SpeechModelSelection::multilingualS,
        SpeechModelSelection::englishOnly, SpeechModelSelection::englishFast};
    return choices;
}

const QList<SpeechModelSelection> &additionalLanguageChoices()
{
    static const QList<SpeechModelSelection> choices {
        SpeechModelSelection::japanese, SpeechModelSelection::chinese};
    return choices;
}

QList<SpeechModelSelection> visibleChoices(
    SpeechModelSelection selected, const std::function<bool(SpeechModelSelection)> &isInstalled)
{
    QList<SpeechModelSelection> result = standardChoices();
    const auto append = [&result](SpeechModelSelection model) {
        if (!result.contains(model))
            result.append(model);
    };
    if (isAdditionalLanguageChoice(selected))
        append(selected);
    for (const SpeechModelSelection model : additionalLanguageChoices()) {
        if (isInstalled && isInstalled(model))
            append(model);
    }
    return result;
}

} // namespace SpeechModelChoices

} // namespace murmelo
