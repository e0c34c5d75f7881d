#include "App/PerfBenchmarkConfig.h"

#include "Settings/DictionaryVocabulary.h"

namespace murmelo {

namespace {

const QString benchmarkFlag = QStringLiteral("--perf-benchmark");
const QString dictionaryFlag = QStringLiteral("--dictionary");
const QString dictionaryTermsFlag = QStringLiteral("--dictionary-terms");

bool isOptionFlag(const QString &argument)
{
    return argument.startsWith(QLatin1String("--"));
}

// A whole decimal integer: an optional sign and ASCII digits, nothing else; out of range is no number.
std::optional<qint64> wholeDecimalInteger(const QString &text)
{
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

qint64 integerOption(const std::optional<QString> &value, qint64 minimum, qint64 fallback)
{
    if (!value)
        return fallback;
    const auto number = wholeDecimalInteger(*value);
    if (!number || *number < minimum)
        return fallback;
    return *number;
}

// Only the current raw values, exactly as written: no aliases of older versions.
std::optional<SpeechModelSelection> exactModelSelection(const QString &text)
{
    for (const SpeechModelSelection selection : enumAllValues<SpeechModelSelection>()) {
        if (enumToString(selection) == text)
            return selection;
    }
    return std::nullopt;
}

} // namespace

QString PerfBenchmarkConfig::ParseError::message() const
{
    switch (kind) {
    case Case::invalidModel:
        return QStringLiteral("Invalid --model value '%1'. Expected one of: %2")
            .arg(payload, enumAllStrings<SpeechModelSelection>().join(QStringLiteral(", ")));
    case Case::missingValue:
        return QStringLiteral("Missing required value after ") + payload;
    case Case::missingAudioPath:
        break;
    }
    return QStringLiteral("Missing required argument after --perf-benchmark: <path-to-wav>");
}

tl::expected<std::optional<QString>, PerfBenchmarkConfig::ParseError> PerfBenchmarkConfig::optionValue(
    const QString &flag, const QStringList &arguments)
{
    const qsizetype index = arguments.indexOf(flag);
    if (index < 0)
        return std::optional<QString>();
    if (index + 1 >= arguments.size() || isOptionFlag(arguments.at(index + 1)))
        return tl::unexpected(ParseError::missingValue(flag));
    return std::optional<QString>(arguments.at(index + 1));
}

tl::expected<QStringList, PerfBenchmarkConfig::ParseError> PerfBenchmarkConfig::collectDictionaryLines(
    const QStringList &arguments)
{
    QStringList lines;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument != dictionaryFlag && argument != dictionaryTermsFlag)
            continue;
        if (i + 1 >= arguments.size() || isOptionFlag(arguments.at(i + 1)))
            return tl::unexpected(ParseError::missingValue(argument));
        const QString &value = arguments.at(++i);
        if (argument == dictionaryFlag)
            lines.append(value);
        else
            lines.append(value.split(QLatin1Char(','), Qt::SkipEmptyParts));
    }
    return DictionaryVocabulary::normalizedDictionaryTerms(lines);
}

std::optional<PerfBenchmarkConfig::ParseResult> PerfBenchmarkConfig::parse(const QStringList &arguments)
{
    const qsizetype flagIndex = arguments.indexOf(benchmarkFlag);
    if (flagIndex < 0)
        return std::nullopt;
    if (flagIndex + 1 >= arguments.size())
        return tl::unexpected(ParseError::missingAudioPath());

    PerfBenchmarkConfig config;
    config.audioPath = arguments.at(flagIndex + 1);

    const auto iterations = optionValue(QStringLiteral("--iterations"), arguments);
    if (!iterations)
        return tl::unexpected(iterations.error());
    config.iterations = integerOption(*iterations, 1, defaultIterations);

    const auto warmup = optionValue(QStringLiteral("--warmup"), arguments);
    if (!warmup)
        return tl::unexpected(warmup.error());
    config.warmupIterations = integerOption(*warmup, 0, defaultWarmupIterations);

    config.verbose = arguments.contains(QStringLiteral("--verbose"));

    const auto model = optionValue(QStringLiteral("--model"), arguments);
    if (!model)
        return tl::unexpected(model.error());
    if (*model) {
        config.modelSelection = exactModelSelection(**model);
        if (!config.modelSelection)
            return tl::unexpected(ParseError::invalidModel(**model));
    }

    auto dictionaryLines = collectDictionaryLines(arguments);
    if (!dictionaryLines)
        return tl::unexpected(dictionaryLines.error());
    config.dictionaryLines = std::move(*dictionaryLines);

    const auto jsonl = optionValue(QStringLiteral("--jsonl"), arguments);
    if (!jsonl)
        return tl::unexpected(jsonl.error());
    config.jsonlOutputPath = *jsonl;

    return config;
}

} // namespace murmelo
