#pragma once

#include "TextProcessing/TextProcessingStage.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace murmelo {

// Deletes hesitation sounds ("uh", "erm", "hmm" ...) and a few discourse fillers
// ("well,", "you know") from every transcript. Leaves the spacing to the clean-up
// stage. Immutable after construction; safe on any thread.
class FillerRemovalStage final : public TextProcessingStage {
public:
    struct RegexReplacement {
        QRegularExpression regex;
        QString templ;
    };
    using PatternPair = std::pair<QString, QString>;

    static const QString &fillerCore();
    static const QStringList &alwaysRemovePatterns();
    static const QList<PatternPair> &targetedPatterns();
    static const QList<PatternPair> &contextualPatterns();

    FillerRemovalStage();

    TextProcessingFeature feature() const override { return m_feature; }
    QString process(const QString &text, TextProcessingContext &context) override;

    // Compiled, or reported and nothing.
    static std::optional<QRegularExpression> compile(const QString &pattern);
    static std::optional<RegexReplacement> compileReplacements(const PatternPair &pair);

private:
    const TextProcessingFeature m_feature = TextProcessingFeature::fillerRemoval;
    QList<QRegularExpression> m_alwaysRemoveRegex;
    QList<RegexReplacement> m_targetedReplacements;
    QList<RegexReplacement> m_contextualReplacements;
};

} // namespace murmelo
