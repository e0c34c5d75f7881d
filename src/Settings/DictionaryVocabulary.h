#pragma once

#include "Settings/DictionaryVocabularyEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace murmelo {

// The parser of the user's dictionary lines ("term" or "term: alias, alias") and the
// lists derived from it. Pure functions: they read only the current locale.
class DictionaryVocabulary {
public:
    // Counted in user-perceived characters.
    static constexpr int minimumDictionaryTermLength = 3;
    static constexpr int maximumDictionaryEntries = 1000;

    // Lines in, entries out, in line order: blank, too short, punctuation-only and
    // repeated terms are dropped without a message; at most maximumDictionaryEntries.
    static QList<DictionaryVocabularyEntry> dictionaryVocabularyEntries(const QStringList &lines);
    // Every entry of the lines as a canonical line, without the entry limit, so that the
    // stored list keeps the user's lines; applying it to its own output changes nothing.
    static QStringList normalizedDictionaryTerms(const QStringList &lines);
    // How many entries of a canonical list the vocabulary leaves out.
    static qsizetype entriesBeyondLimit(const QStringList &canonicalLines);
    // Trims white space and the punctuation ".!?,;:…" from both ends; the inside is kept.
    static QString cleanedDictionaryTerm(const QString &text);
    // Case- and diacritic-insensitive comparison key: "Café", "cafe" and "CAFE" share one.
    static QString dictionaryMatchKey(const QString &text);
    // Empty when disabled; otherwise the first entry of each term key.
    static QList<DictionaryVocabularyEntry> activeDictionaryVocabularyEntries(
        const QList<DictionaryVocabularyEntry> &entries, bool enabled);
    // Each active entry's term, then its aliases, keeping only the first string of each key.
    static QStringList activeDictionaryVocabularyTerms(
        const QList<DictionaryVocabularyEntry> &entries, bool enabled);

private:
    static QList<DictionaryVocabularyEntry> parsedEntries(const QStringList &lines, qsizetype limit);
};

} // namespace murmelo
