#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace murmelo {

// One find-and-replace rule applied to transcripts; identified by its position in
// the list. JSON: {"original": "...", "replacement": "...", "matchCaseSensitive": false}.
struct WordReplacementRule {
    QString original;
    QString replacement;
    bool matchCaseSensitive = false;

    // Whether the two rules would compete for the same word: with both rules
    // case-sensitive, the originals must be equal; otherwise they are compared
    // ignoring letter case and diacritics.
    bool conflicts(const WordReplacementRule &other) const;

    QJsonObject toJson() const;
    // Missing or null members give the empty text or false; a member of the wrong
    // type fails the whole rule.
    static std::optional<WordReplacementRule> fromJson(const QJsonValue &json);

    // Texts compare as Unicode text: canonically equivalent forms are equal.
    bool operator==(const WordReplacementRule &other) const;
};

using WordReplacementRules = QList<WordReplacementRule>;

QByteArray encodeWordReplacements(const WordReplacementRules &rules);
std::optional<WordReplacementRules> decodeWordReplacements(const QByteArray &data);

} // namespace murmelo
