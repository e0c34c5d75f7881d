#include "TextProcessing/Delivery/SentenceSpacing.h"

#include "TextProcessing/DottedTokenProtector.h"

#include <QList>

namespace murmelo {

namespace {

bool isMark(QChar c)
{
    return c == u'"' || c == u'“' || c == u'”' || c == u'\'' || c == u'(' || c == u'[';
}

bool isOpeningMark(QChar c)
{
    return c == u'(' || c == u'[' || c == u'“';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

struct Span {
    qsizetype start;
    qsizetype end;
};

// Where the shielded tokens lie; each token is looked up after the previous one.
QList<Span> shieldedSpans(const QString &text)
{
    QList<Span> spans;
    qsizetype from = 0;
    for (const QString &token : DottedTokenProtector::dottedTokens(text)) {
        const qsizetype start = text.indexOf(token, from);
        if (start < 0)
            continue;
        spans.append({start, start + token.size()});
        from = start + token.size();
    }
    return spans;
}

// The mark lies inside a shielded token, not at its end, or continues an
// abbreviation of single letters ("U.S.A").
bool isInsideToken(const QString &text, const QList<Span> &spans, qsizetype mark, qsizetype letter)
{
    for (const Span &span : spans) {
        if (mark >= span.start && mark < span.end - 1)
            return true;
    }
    const bool singleLetterBefore
        = mark >= 1 && text[mark - 1].isLetter() && (mark < 2 || text[mark - 2] == u'.');
    const bool singleLetterAfter
        = letter == mark + 1 && (letter + 1 >= text.size() || !text[letter + 1].isLetter());
    return text[mark] == u'.' && singleLetterBefore && singleLetterAfter;
}

} // namespace

const QRegularExpression &SentenceSpacing::expression()
{
    static const QRegularExpression expression(QStringLiteral("([.!?])(?!\\s)([\"“”'\\(\\[]?[A-Za-z])"));
    return expression;
}

QString SentenceSpacing::normalize(const QString &text)
{
    if (!expression().isValid())
        return text;
    QList<QRegularExpressionMatch> matches;
    for (QRegularExpressionMatchIterator it = expression().globalMatch(text); it.hasNext();)
        matches.append(it.next());
    if (matches.isEmpty())
        return text;
    const QList<Span> spans = shieldedSpans(text);
    QString result = text;
    // From the end, so the offsets of earlier matches stay valid.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const qsizetype groupStart = it->capturedStart(2);
        qsizetype letter = groupStart;
        while (letter < it->capturedEnd(2) && isMark(text[letter]))
            ++letter;
        if (letter >= text.size() || !isAsciiLetter(text[letter]) || !text[letter].isUpper())
            continue;
        if (letter + 1 < text.size() && text[letter + 1] == u'.')
            continue;
        if (isInsideToken(text, spans, it->capturedStart(1), letter))
            continue;
        const bool opening = letter > groupStart && isOpeningMark(text[groupStart]);
        result.insert(opening ? groupStart : letter, u' ');
    }
    return result;
}

} // namespace murmelo
