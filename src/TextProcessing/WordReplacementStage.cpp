#include "TextProcessing/WordReplacementStage.h"

#include "TextProcessing/StandaloneFilenameProtector.h"
#include "TextProcessing/TextProcessingRegex.h"
#include "TextProcessing/TextProcessingReporter.h"

#include <QMutexLocker>

#include <optional>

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

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QString asciiLowered(const QString &text)
{
    QString lowered = text;
    for (QChar &c : lowered) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return lowered;
}

// Answers whether a rule's expression can match the text at all, by a plain search for
// its literal, so that most rules cost no expression run. Exact for ASCII literals: the
// expression's caseless matching pairs an ASCII letter only with its other case, except
// "k" with the Kelvin sign and "s" with the long s; a text holding either goes to the
// expression. Other literals always go to the expression.
class RulePrefilter {
public:
    explicit RulePrefilter(const QString &text) { reset(text); }

    void reset(const QString &text)
    {
        m_text = &text;
        m_lowered.reset();
    }

    bool mayMatch(const WordReplacementRule &rule)
    {
        if (!isAscii(rule.original))
            return true;
        if (rule.matchCaseSensitive)
            return m_text->contains(rule.original);
        if (!m_lowered) {
            const bool foldPartners = m_text->contains(QChar(0x212A)) || m_text->contains(QChar(0x017F));
            m_lowered = foldPartners ? QString() : asciiLowered(*m_text);
            m_caselessSearch = !foldPartners;
        }
        return !m_caselessSearch || m_lowered->contains(asciiLowered(rule.original));
    }

private:
    const QString *m_text = nullptr;
    std::optional<QString> m_lowered;
    bool m_caselessSearch = false;
};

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
    RulePrefilter prefilter(text);
    for (const CompiledRule &compiled : cache->compiledRules) {
        if (!prefilter.mayMatch(compiled.rule))
            continue;
        const qint64 count
            = TextProcessingRegex::replaceMatchesCounting(text, compiled.regex, compiled.replacementTemplate);
        if (count > 0)
            prefilter.reset(text);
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
