#pragma once

#include <QRegularExpression>
#include <QString>

namespace murmelo {

// Inserts the space that recognisers leave out after a sentence end: "Done.Next"
// becomes "Done. Next". Only before an ASCII capital; an opening mark ( ( [ “ )
// gets the space before it, a closing or straight quote after it. Dotted
// abbreviations ("U.S.A", "e.g."), domains and file names stay whole.
class SentenceSpacing {
public:
    SentenceSpacing() = delete;

    static QString normalize(const QString &text);
    // Created once for the process; invalid only if the pattern were wrong.
    static const QRegularExpression &expression();
};

} // namespace murmelo
