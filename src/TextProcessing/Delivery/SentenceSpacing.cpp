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

// The shielded tokens of the word (the run without white space) around `mark`, as
// offsets into the text. Only this word can hold a token that covers the mark, so
// the protector's patterns run over a few characters, not the whole text.
QList<Span> shieldedSpansAround(const QString &text, qsizetype mark)
{
    qsizetype start = mark;
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    qsizetype end = mark;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const QString word = text.mid(start, end - start);
    QList<Span> spans;
    qsizetype from = 0;
    for (const QString &token : DottedTokenProtector::dottedTokens(word)) {
        const qsizetype at = word.indexOf(token, from);
        if (at < 0)
            continue;
        spans.append({start + at, start + at + token.size()});
        from = at + token.size();
    }
    return spans;
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

// A shielded token can cover the mark only in an address, or when a known ending
// or a further dotted part follows it; most sentence ends are neither, and the
// protector's patterns need not run for them.
bool mayBeInsideToken(const QString &text, qsizetype mark)
{
    qsizetype start = mark;
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    qsizetype end = mark;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const QStringView word = QStringView(text).mid(start, end - start);
    if (word.contains(u'@') || word.contains(u"://") || word.startsWith(u"www.", Qt::CaseInsensitive))
        return true;
    qsizetype runEnd = mark + 1;
    while (runEnd < end && isWordCharacter(text[runEnd]))
        ++runEnd;
    const bool furtherPart = runEnd + 1 < end
        && (text[runEnd] == u'.' || text[runEnd] == u'/' || text[runEnd] == u'\\')
        && isWordCharacter(text[runEnd + 1]);
    return furtherPart
        || DottedTokenProtector::isKnownEnding(QStringView(text).mid(mark + 1, runEnd - mark - 1));
}

// The mark lies inside a shielded token, not at its end, or continues an
// abbreviation of single letters ("U.S.A").
bool isInsideToken(const QString &text, qsizetype mark, qsizetype letter)
{
    const bool singleLetterBefore
        = mark >= 1 && text[mark - 1].isLetter() && (mark < 2 || text[mark - 2] == u'.');
    const bool singleLetterAfter
        = letter == mark + 1 && (letter + 1 >= text.size() || !text[letter + 1].isLetter());
    if (text[mark] == u'.' && singleLetterBefore && singleLetterAfter)
        return true;
    if (!mayBeInsideToken(text, mark))
        return false;
    for (const Span &span : shieldedSpansAround(text, mark)) {
        if (mark >= span.start && mark < span.end - 1)
            return true;
    }
    return false;
}

} // namespace

const QRegularExpression &SentenceSpacing::expression()
{
    static const QRegularExpression expression(QStringLiteral("([.!?])(?!\\s)([\"“”'\\(\\[]?[A-Za-z])"));
    return expression;
}

QList<SentenceSpacing::Candidate> SentenceSpacing::candidates(const QString &text)
{
    QList<Candidate> found;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i + 1 < size; ++i) {
        const QChar c = text[i];
        if ((c != u'.' && c != u'!' && c != u'?') || text[i + 1].isSpace())
            continue;
        qsizetype letter = i + 1;
        if (isMark(text[letter]))
            ++letter;
        if (letter < size && isAsciiLetter(text[letter])) {
            found.append({i, letter + 1});
            i = letter;
        }
    }
    return found;
}

QString SentenceSpacing::normalize(const QString &text)
{
    // Every decision reads the input, never an earlier insertion.
    QList<qsizetype> spaces;
    for (const Candidate &candidate : candidates(text)) {
        const qsizetype groupStart = candidate.mark + 1;
        const qsizetype letter = candidate.end - 1;
        if (!text[letter].isUpper())
            continue;
        if (letter + 1 < text.size() && text[letter + 1] == u'.')
            continue;
        if (isInsideToken(text, candidate.mark, letter))
            continue;
        const bool opening = letter > groupStart && isOpeningMark(text[groupStart]);
        spaces.append(opening ? groupStart : letter);
    }
    if (spaces.isEmpty())
        return text;
    QString result;
    result.reserve(text.size() + spaces.size());
    qsizetype from = 0;
    for (qsizetype at : spaces) {
        result.append(QStringView(text).mid(from, at - from));
        result.append(u' ');
        from = at;
    }
    result.append(QStringView(text).mid(from));
    return result;
}

} // namespace murmelo
