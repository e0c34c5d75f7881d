#include "Settings/DictionaryVocabulary.h"

#include <QLocale>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace murmelo {

namespace {

const QString edgePunctuation = QStringLiteral(".!?,;:\u2026");

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

int perceivedLength(const QString &text)
{
    // Every ASCII character but a CR LF pair is one user-perceived character; the
    // lists are parsed on every read, so the common case skips the boundary finder.
    if (isAscii(text) && !text.contains(QLatin1String("\r\n")))
        return int(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isUsableTerm(const QString &text)
{
    return !text.isEmpty() && perceivedLength(text) >= DictionaryVocabulary::minimumDictionaryTermLength;
}

QStringList cleanedAliases(const QString &aliasText, QSet<QString> &entryKeys)
{
    QStringList aliases;
    for (const QString &piece : aliasText.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        const QString alias = DictionaryVocabulary::cleanedDictionaryTerm(piece);
        if (!isUsableTerm(alias))
            continue;
        const QString key = DictionaryVocabulary::dictionaryMatchKey(alias);
        if (entryKeys.contains(key))
            continue;
        entryKeys.insert(key);
        aliases.append(alias);
    }
    return aliases;
}

} // namespace

QString DictionaryVocabulary::cleanedDictionaryTerm(const QString &text)
{
    // White space and punctuation are trimmed together until neither is left at an end:
    // a single pass would leave ". k" of ". . k", which the next pass shortens again, so
    // the stored lines would not be a fixed point of the canonical form.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isEdge = [](QChar c) { return c.isSpace() || edgePunctuation.contains(c); };
    while (start < end && isEdge(text.at(start)))
        ++start;
    while (end > start && isEdge(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString DictionaryVocabulary::dictionaryMatchKey(const QString &text)
{
    // ASCII has neither diacritics nor locale-dependent case mappings.
    if (isAscii(text))
        return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing)
            stripped.append(character);
    }
    return QLocale().toLower(stripped).toCaseFolded();
}

QList<DictionaryVocabularyEntry> DictionaryVocabulary::dictionaryVocabularyEntries(const QStringList &lines)
{
    return parsedEntries(lines, maximumDictionaryEntries);
}

QList<DictionaryVocabularyEntry> DictionaryVocabulary::parsedEntries(
    const QStringList &lines, qsizetype limit)
{
    QList<DictionaryVocabularyEntry> result;
    result.reserve(std::min<qsizetype>(lines.size(), limit));
    QSet<QString> seenTermKeys;
    seenTermKeys.reserve(std::min<qsizetype>(lines.size(), limit));
    for (const QString &rawLine : lines) {
        if (result.size() >= limit)
            break;
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString term = cleanedDictionaryTerm(colon < 0 ? line : line.left(colon));
        if (!isUsableTerm(term))
            continue;
        const QString termKey = dictionaryMatchKey(term);
        if (seenTermKeys.contains(termKey))
            continue;
        QSet<QString> entryKeys {termKey};
        QStringList aliases = colon < 0 ? QStringList() : cleanedAliases(line.mid(colon + 1), entryKeys);
        // Only terms count as seen: a later line may use an earlier alias as its term.
        seenTermKeys.insert(termKey);
        result.append(DictionaryVocabularyEntry {term, std::move(aliases)});
    }
    return result;
}

QStringList DictionaryVocabulary::normalizedDictionaryTerms(const QStringList &lines)
{
    QStringList result;
    // Every entry, also beyond the vocabulary limit: the stored list never loses a line.
    for (const DictionaryVocabularyEntry &entry : parsedEntries(lines, std::numeric_limits<qsizetype>::max()))
        result.append(entry.serializedLine());
    return result;
}

qsizetype DictionaryVocabulary::entriesBeyondLimit(const QStringList &canonicalLines)
{
    return std::max<qsizetype>(0, canonicalLines.size() - maximumDictionaryEntries);
}

QList<DictionaryVocabularyEntry> DictionaryVocabulary::activeDictionaryVocabularyEntries(
    const QList<DictionaryVocabularyEntry> &entries, bool enabled)
{
    if (!enabled)
        return {};
    QList<DictionaryVocabularyEntry> result;
    result.reserve(entries.size());
    QSet<QString> seen;
    seen.reserve(entries.size());
    for (const DictionaryVocabularyEntry &entry : entries) {
        const QString key = dictionaryMatchKey(entry.term);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(entry);
    }
    return result;
}

QStringList DictionaryVocabulary::activeDictionaryVocabularyTerms(
    const QList<DictionaryVocabularyEntry> &entries, bool enabled)
{
    QStringList result;
    QSet<QString> seen;
    seen.reserve(entries.size() * 3);
    const auto keep = [&](const QString &text) {
        const QString key = dictionaryMatchKey(text);
        if (seen.contains(key))
            return;
        seen.insert(key);
        result.append(text);
    };
    for (const DictionaryVocabularyEntry &entry : activeDictionaryVocabularyEntries(entries, enabled)) {
        keep(entry.term);
        for (const QString &alias : entry.aliases)
            keep(alias);
    }
    return result;
}

} // namespace murmelo
