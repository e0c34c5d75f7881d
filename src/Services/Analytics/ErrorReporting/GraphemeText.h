#pragma once

#include <QString>

namespace murmelo {

// Text limits count characters as the user sees them (extended grapheme clusters),
// so a cut never splits an accented letter, an emoji sequence or a flag.
class GraphemeText {
public:
    static qsizetype count(const QString &text);
    // The first `limit` user-perceived characters of the text (all of it when shorter).
    static QString left(const QString &text, qsizetype limit);
    // The last `limit` user-perceived characters of the text (all of it when shorter).
    static QString right(const QString &text, qsizetype limit);
};

} // namespace murmelo
