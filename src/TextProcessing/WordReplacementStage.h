#pragma once

#include "Settings/WordReplacementRule.h"
#include "TextProcessing/TextProcessingStage.h"

#include <QList>
#include <QMutex>
#include <QRegularExpression>

#include <memory>

namespace murmelo {

// Applies the user's word replacement rules: each replaces whole-word occurrences of
// its original (ignoring letter case unless the rule asks for exact case) with its
// replacement, inserted as typed. File names are shielded. The rules are compiled
// once per distinct rule list; the compiled cache is guarded by a lock, so runs on
// several threads may share the stage.
class WordReplacementStage final : public TextProcessingStage {
public:
    struct CompiledRule {
        WordReplacementRule rule;
        QRegularExpression regex;
        QString replacementTemplate;
    };

    struct CompiledCache {
        WordReplacementRules rules;
        QList<CompiledRule> compiledRules;
        qint64 compileFailureCount = 0;
    };

    TextProcessingFeature feature() const override { return m_feature; }
    QString process(const QString &text, TextProcessingContext &context) override;

    // The cache for this rule list: the stored one when it was built from exactly these
    // rules, otherwise a new one that replaces it.
    std::shared_ptr<const CompiledCache> compiledRules(const WordReplacementRules &rules);

    // How many rule lists this stage has compiled.
    qint64 compilationCount() const;

private:
    static std::shared_ptr<const CompiledCache> compile(const WordReplacementRules &rules);

    const TextProcessingFeature m_feature = TextProcessingFeature::wordReplacement;
    mutable QMutex m_cacheMutex;
    std::shared_ptr<const CompiledCache> m_compiledCache;
    qint64 m_compilationCount = 0;
};

} // namespace murmelo
