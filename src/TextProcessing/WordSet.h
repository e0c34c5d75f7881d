#pragma once

#include <QSet>
#include <QString>

#include <initializer_list>

namespace murmelo {

// A set of lower-case ASCII words, for the word lists the stages look words up in.
inline QSet<QString> wordSet(std::initializer_list<const char *> words)
{
    QSet<QString> set;
    for (const char *word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

} // namespace murmelo
