#pragma once

#include "Support/DestinationCategory.h"
#include "Support/DestinationSubcategory.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// One entry of the destination rule table: the applications it recognises by
// their normalised names, and the destination it gives them.
struct AppRule {
    enum class MatchMode {
        // Some keyword occurs in some candidate (as a substring, with spaces removed,
        // or word by word in any order).
        contains,
        // Some keyword equals some candidate.
        equals,
        // Every application, also one without any name.
        acceptAll,
    };

    // Candidate names prepared once per classification, so that each rule test
    // costs only the comparisons.
    class Candidates {
    public:
        explicit Candidates(const QStringList &names);

    private:
        friend struct AppRule;
        struct Name {
            QString text;
            QString compact;
            QSet<QString> words;
        };
        QList<Name> m_names;
    };

    AppRule(DestinationCategory category, std::optional<DestinationSubcategory> subcategory,
        QString telemetryName, QStringList keywords, MatchMode matchMode);

    DestinationCategory category;
    std::optional<DestinationSubcategory> subcategory;
    QString telemetryName;
    // Already normalised.
    QStringList keywords;
    MatchMode matchMode;

    bool matches(const QStringList &candidateNames) const;
    bool matches(const Candidates &candidates) const;

private:
    // Keywords with their spaces removed, and split into words, in keyword order.
    QStringList m_compactKeywords;
    QList<QStringList> m_keywordWords;
};

} // namespace murmelo
