#include "Services/Analytics/ErrorReporting/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace murmelo {

qsizetype GraphemeText::count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (finder.toNextBoundary() > 0)
        ++clusters;
    return clusters;
}

QString GraphemeText::left(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return {};
    // A cluster holds at least one code unit, so a short text is never cut.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    qsizetype position = 0;
    while (clusters < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
        ++clusters;
    }
    return text.left(position);
}

QString GraphemeText::right(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return {};
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype clusters = 0;
    qsizetype position = text.size();
    while (clusters < limit) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        position = previous;
        ++clusters;
    }
    return text.mid(position);
}

} // namespace murmelo
