#include "Settings/DictionaryVocabularyEntry.h"

#include "Support/Json.h"

#include <QHashFunctions>
#include <QJsonArray>

namespace murmelo {

QString DictionaryVocabularyEntry::serializedLine() const
{
    if (aliases.isEmpty())
        return term;
    return term + QStringLiteral(": ") + aliases.join(QStringLiteral(", "));
}

QJsonObject DictionaryVocabularyEntry::toJson() const
{
    return QJsonObject {
        {QStringLiteral("term"), term}, {QStringLiteral("aliases"), QJsonArray::fromStringList(aliases)}};
}

std::optional<DictionaryVocabularyEntry> DictionaryVocabularyEntry::fromJson(const QJsonObject &object)
{
    auto term = json::string(object, QStringLiteral("term"));
    auto aliases = json::stringList(object, QStringLiteral("aliases"));
    if (!term || !aliases)
        return std::nullopt;
    return DictionaryVocabularyEntry {std::move(*term), std::move(*aliases)};
}

size_t qHash(const DictionaryVocabularyEntry &entry, size_t seed) noexcept
{
    return qHashMulti(seed, entry.term, entry.aliases);
}

} // namespace murmelo
