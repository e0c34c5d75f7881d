#pragma once

#include <QRegularExpression>
#include <QString>

namespace murmelo {

// The matching operations every text stage shares. Expressions use the PCRE2 syntax
// of QRegularExpression with Unicode properties switched on, so that \w, \s and \b
// treat accented letters and characters outside the Basic Multilingual Plane as the
// letters and symbols they are. Positions are UTF-16 code units; matches always start
// and end on whole code points.
class TextProcessingRegex {
public:
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const Range &) const = default;
    };

    // The expression compiled (and JIT-optimised) at once, so that later matches on
    // any thread only read it. Check isValid() for the outcome.
    static QRegularExpression compile(
        const QString &pattern, QRegularExpression::PatternOptions options = {});

    // From 0 over the whole text, in UTF-16 code units.
    static Range fullRange(const QString &text);

    // Every match replaced by the template. In a template "$n" inserts capture group n
    // and a backslash makes the next character literal. Without a match the text is
    // returned as it is.
    static QString replaceMatches(const QString &text, const QRegularExpression &regex, const QString &templ);
    // As replaceMatches(), in place; returns the number of matches (also when the
    // replacement equals the matched text). Without a match the text is left untouched.
    static qint64 replaceMatchesCounting(
        QString &text, const QRegularExpression &regex, const QString &templ);
    static qint64 countMatches(const QString &text, const QRegularExpression &regex);

    // The literal text as a pattern that matches exactly it.
    static QString escapedPattern(const QString &literal);
    // The literal text as a template that inserts exactly it.
    static QString escapedTemplate(const QString &literal);
    // The template expanded for one match.
    static QString expandTemplate(const QRegularExpressionMatch &match, const QString &templ);

    // For the scanners written by hand in place of an expression, so that they find
    // exactly what it would: an expression finds nothing in text that is not valid
    // UTF-16 (a lone surrogate), and \s matches tab, line feed, vertical tab, form feed,
    // carriage return and the Unicode separators.
    static bool isValidUtf16(QStringView text);
    static bool isPatternSpace(char32_t code);
};

} // namespace murmelo
