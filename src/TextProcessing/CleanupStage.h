#pragma once

#include "TextProcessing/TextProcessingStage.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <utility>

namespace murmelo {

// Normalises dashes and the spacing around punctuation and line breaks, trims the
// text and capitalises its first letter. File names, web and e-mail addresses, domain
// names and dotted abbreviations keep their inner punctuation. Records nothing in the
// metrics. Immutable after construction; safe on any thread.
class CleanupStage final : public TextProcessingStage {
public:
    struct RegexReplacement {
        QRegularExpression regex;
        QString templ;
    };
    using PatternPair = std::pair<QString, QString>;

    static const QList<PatternPair> &cleanupRules();

    CleanupStage();

    TextProcessingFeature feature() const override { return m_feature; }
    QString process(const QString &text, TextProcessingContext &context) override;

    // The pairs that compiled, in order; each failing pair is reported and left out.
    static QList<RegexReplacement> compile(const QList<PatternPair> &pairs);

private:
    const TextProcessingFeature m_feature = TextProcessingFeature::cleanup;
    const QList<RegexReplacement> m_regexReplacements;
};

} // namespace murmelo
