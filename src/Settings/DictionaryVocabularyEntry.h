#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// One term of the user's dictionary with the other forms in which it is written or
// heard, in the order given.
struct DictionaryVocabularyEntry {
    QString term;
    QStringList aliases;

    // "term", or "term: alias, alias".
    QString serializedLine() const;

    QJsonObject toJson() const;
    // Both "term" and "aliases" are required.
    static std::optional<DictionaryVocabularyEntry> fromJson(const QJsonObject &object);

    bool operator==(const DictionaryVocabularyEntry &) const = default;
};

size_t qHash(const DictionaryVocabularyEntry &entry, size_t seed = 0) noexcept;

} // namespace murmelo
