#include "TextProcessing/WordReplacementStage.h"

#include "TextProcessing/StandaloneFilenameProtector.h"
#include "TextProcessing/TextProcessingRegex.h"
#include "TextProcessing/TextProcessingReporter.h"

#include <QMutexLocker>

namespace murmelo {

namespace {

// The compiled expressions depend on the exact texts, so the cache compares them
// exactly (not as canonically equivalent Unicode).
bool sameRules(const WordReplacementRules &a, const WordReplacementRules &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](const WordReplacementRule &left, const WordReplacementRule &right) {
            return left.matchCaseSensitive == right.matchCaseSensitive && left.original == right.original
                && left.replacement == right.replacement;
        });
}

} // namespace

std::shared_ptr<const WordReplacementStage::CompiledCache> WordReplacementStage::compiledRules(
    const WordReplacementRules &rules)
{
    QMutexLocker lock(&m_cacheMutex);
    if (m_compiledCache && sameRules(m_compiledCache->rules, rules))
        return m_compiledCache;
    m_compiledCache = compile(rules);
    ++m_compilationCount;
    return m_compiledCache;
}

qint64 WordReplacementStage::compilationCount() const
{
    QMutexLocker lock(&m_cacheMutex);
    return m_compilationCount;
}

std::shared_ptr<const WordReplacementStage::CompiledCache> WordReplacementStage::compile(
    const WordReplacementRules &rules)
{
    auto cache = std::make_shared<CompiledCache>();
    cache->rules = rules;
    for (const WordReplacementRule &rule : rules) {
        if (rule.original.isEmpty())
            continue;
        const QString pattern = QStringLiteral("\\b") + TextProcessingRegex::escapedPattern(rule.original)
            + QStringLiteral("\\b");
        const QRegularExpression regex = TextProcessingRegex::compile(pattern,
            rule.matchCaseSensitive ? QRegularExpression::NoPatternOption
                                    : QRegularExpression::CaseInsensitiveOption);
        if (!regex.isValid()) {
            ++cache->compileFailureCount;
            TextProcessingReporter::reportRegexCompileFailure(
                QStringLiteral("Failed to create regex for replacement"),
                QStringLiteral("apply_replacements"), TextProcessingReporter::compileError(regex),
                {{QStringLiteral("original"),
                    sanitizedAnalyticsString(rule.original, QStringLiteral("unknown"), 64)}},
                "compiledRules(for:)");
            continue;
        }
        cache->compiledRules.append({rule, regex, TextProcessingRegex::escapedTemplate(rule.replacement)});
    }
    return cache;
}

QString WordReplacementStage::process(const QString &input, TextProcessingContext &context)
{
    const WordReplacementRules &rules = context.settings.wordReplacements;
    if (rules.isEmpty())
        return input;

    const std::shared_ptr<const CompiledCache> cache = compiledRules(rules);
    TextProcessingMetrics &metrics = context.metrics;
    if (cache->compileFailureCount > 0) {
        metrics.replacementErrors += cache->compileFailureCount;
        metrics.errorStages.insert(m_feature);
    }

    QString text = input;
    const QStringList shielded = StandaloneFilenameProtector::protect(text);
    qint64 applied = 0;
    for (const CompiledRule &compiled : cache->compiledRules) {
        const qint64 count
            = TextProcessingRegex::replaceMatchesCounting(text, compiled.regex, compiled.replacementTemplate);
        applied += count;
        if (count > 0 && compiled.rule.matchCaseSensitive)
            metrics.caseSensitiveReplacementsApplied += count;
    }
    StandaloneFilenameProtector::restore(shielded, text);

    if (applied > 0) {
        metrics.replacementsApplied += applied;
        metrics.usedFeatures.insert(m_feature);
    }
    return text;
}

} // namespace murmelo
