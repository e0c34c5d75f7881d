#include "TextProcessing/TextProcessingRegex.h"

namespace murmelo {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QRegularExpression TextProcessingRegex::compile(
    const QString &pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression regex(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    if (regex.isValid())
        regex.optimize();
    return regex;
}

TextProcessingRegex::Range TextProcessingRegex::fullRange(const QString &text)
{
    return {0, text.size()};
}

QString TextProcessingRegex::replaceMatches(
    const QString &text, const QRegularExpression &regex, const QString &templ)
{
    QRegularExpressionMatchIterator matches = regex.globalMatch(text);
    if (!matches.hasNext())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.append(QStringView(text).mid(copied, match.capturedStart() - copied));
        result.append(expandTemplate(match, templ));
        copied = match.capturedEnd();
    }
    result.append(QStringView(text).mid(copied));
    return result;
}

qint64 TextProcessingRegex::replaceMatchesCounting(
    QString &text, const QRegularExpression &regex, const QString &templ)
{
    const qint64 count = countMatches(text, regex);
    if (count > 0)
        text = replaceMatches(text, regex, templ);
    return count;
}

qint64 TextProcessingRegex::countMatches(const QString &text, const QRegularExpression &regex)
{
    qint64 count = 0;
    QRegularExpressionMatchIterator matches = regex.globalMatch(text);
    while (matches.hasNext()) {
        matches.next();
        ++count;
    }
    return count;
}

QString TextProcessingRegex::escapedPattern(const QString &literal)
{
    return QRegularExpression::escape(literal);
}

QString TextProcessingRegex::escapedTemplate(const QString &literal)
{
    QString result;
    result.reserve(literal.size());
    for (const QChar c : literal) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('$'))
            result.append(QLatin1Char('\\'));
        result.append(c);
    }
    return result;
}

QString TextProcessingRegex::expandTemplate(const QRegularExpressionMatch &match, const QString &templ)
{
    if (!templ.contains(QLatin1Char('$')) && !templ.contains(QLatin1Char('\\')))
        return templ;
    const int groups = match.lastCapturedIndex();
    const int available = match.regularExpression().captureCount();
    QString result;
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ.at(i);
        if (c == QLatin1Char('\\') && i + 1 < templ.size()) {
            // A surrogate pair after the backslash stays whole.
            result.append(templ.at(++i));
            if (templ.at(i).isHighSurrogate() && i + 1 < templ.size())
                result.append(templ.at(++i));
            continue;
        }
        if (c == QLatin1Char('$') && i + 1 < templ.size() && isAsciiDigit(templ.at(i + 1))) {
            // As many digits as still name an existing group.
            int group = templ.at(++i).digitValue();
            while (i + 1 < templ.size() && isAsciiDigit(templ.at(i + 1))
                && group * 10 + templ.at(i + 1).digitValue() <= available)
                group = group * 10 + templ.at(++i).digitValue();
            if (group <= groups)
                result.append(match.capturedView(group));
            continue;
        }
        result.append(c);
    }
    return result;
}

bool TextProcessingRegex::isValidUtf16(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isLowSurrogate() || i + 1 == size || !text[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

bool TextProcessingRegex::isPatternSpace(char32_t code)
{
    if (code >= 0x09 && code <= 0x0D)
        return true;
    if (code < 0x80)
        return code == 0x20;
    switch (QChar::category(code)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace murmelo
