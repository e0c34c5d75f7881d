#pragma once

#include "TextProcessing/NeuralAudioITNNormalizing.h"

namespace murmelo {

// The built-in inverse text normaliser for English. It writes spoken numbers as digits:
// cardinals ("twenty one" 21, "two thousand and five" 2005, "twenty five thousand"
// 25,000, "three million" 3 million), ordinals from the tenth on ("twenty first" 21st),
// decimals ("three point one four" 3.14), percentages ("fifty percent" 50%), dollar and
// euro amounts ("five dollars and fifty cents" $5.50), years ("nineteen ninety nine"
// 1999) and clock times with am/pm or after "at" ("ten thirty pm" 10:30 PM). A lone
// number below ten stays a word ("one of them"), unless it stands next to another
// number ("one two three" 1 2 3). Everything else is left as it is. Stateless; safe on
// any thread.
class EnglishInverseTextNormalizer final : public NeuralAudioITNNormalizing {
public:
    static const EnglishInverseTextNormalizer &shared();

    // Built in, so always there.
    bool isNativeAvailable() const override { return true; }
    QString normalizeSentence(const QString &text) const override;
};

} // namespace murmelo
