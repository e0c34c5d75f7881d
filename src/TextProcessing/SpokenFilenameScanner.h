#pragma once

#include <QList>
#include <QString>

namespace murmelo {

// Finds the spoken file and path names of a text ("source slash main dot py") exactly as
// InstructionNormalizationStage::matchSpokenFilename, tried at every token from the left,
// would, but in time proportional to the text. Trying every start reads the same chain of
// "separator word, segment" pairs again from each token inside it; here each token's
// chain is read once, from the right, and a name is judged from a bounded summary of its
// characters (its first and last characters, and where its last path separator and dots
// are) instead of the whole name.
class SpokenFilenameScanner {
public:
    struct Found {
        qsizetype start = 0;
        qsizetype end = 0;
        QString name;
    };

    // The names in text order; they never overlap.
    static QList<Found> scan(const QString &text);
};

} // namespace murmelo
