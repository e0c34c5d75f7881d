#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace murmelo {

// Inserts the space that recognisers leave out after a sentence end: "Done.Next"
// becomes "Done. Next". Only before an ASCII capital; an opening mark ( ( [ “ )
// gets the space before it, a closing or straight quote after it. Dotted
// abbreviations ("U.S.A", "e.g."), domains and file names stay whole.
class SentenceSpacing {
public:
    SentenceSpacing() = delete;

    // A sentence end without white space after it: the mark, then an optional
    // quote, parenthesis or bracket and an ASCII letter up to `end`.
    struct Candidate {
        qsizetype mark = 0;
        qsizetype end = 0;
        bool operator==(const Candidate &) const = default;
    };

    static QString normalize(const QString &text);
    // The non-overlapping matches of expression(), in text order, found by a scan
    // that costs a fraction of the expression's.
    static QList<Candidate> candidates(const QString &text);
    // The rule as an expression, created once for the process.
    static const QRegularExpression &expression();
};

} // namespace murmelo
