#include "Diagnostics/DiagnosticsLogText.h"

#include "Services/Analytics/ErrorReporting/GraphemeText.h"

namespace murmelo {

namespace {

constexpr qsizetype codeUnitsPerCharacter = 8;
// Longer than any key, token or address the rules recognise.
constexpr qsizetype redactionMargin = 256;

} // namespace

QString DiagnosticsLogText::cut(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    const qsizetype maxCodeUnits = limit * codeUnitsPerCharacter;
    if (text.size() <= maxCodeUnits)
        return GraphemeText::left(text, limit);
    qsizetype end = maxCodeUnits;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return GraphemeText::left(text.left(end), limit);
}

bool DiagnosticsLogText::fits(const QString &text, qsizetype limit)
{
    return text.size() <= limit
        || (text.size() <= limit * codeUnitsPerCharacter && GraphemeText::count(text) <= limit);
}

QString DiagnosticsLogText::cutForRedaction(const QString &text, qsizetype limit)
{
    return cut(text, limit + redactionMargin);
}

QString DiagnosticsLogText::bounded(const QString &text, qsizetype limit, Redaction redaction)
{
    return cut(redaction(cutForRedaction(text, limit)), limit);
}

} // namespace murmelo
