#pragma once

#include "TextProcessing/NeuralAudioITNNormalizing.h"

namespace murmelo {

// The built-in inverse text normaliser for English. It writes spoken numbers as digits:
// cardinals ("twenty one" 21, "two thousand and five" 2005, "twenty five thousand"
// 25,000, "three million" 3 million, "a hundred people" 100 people, "minus five" -5),
// ordinals from the tenth on ("twenty first" 21st), decimals ("three point one four"
// 3.14), percentages ("fifty percent" 50%), dollar and euro amounts ("five dollars and
// fifty cents" $5.50), years ("nineteen ninety nine" 1999), decades ("the nineteen
// nineties" the 1990s), numbers before a singular unit of time or measure ("a twenty
// second delay" a 20-second delay, "a twenty year old car" a 20-year-old car) and clock
// times ("ten thirty pm" 10:30 PM; an hour and its minutes also without a marker, "it is
// one thirty" it is 1:30, unless they belong to a list of numbers or count something).
// A lone number below ten stays a word ("one of them"), unless it stands next to another
// number ("one two three" 1 2 3). A line break always ends a number. Everything else is
// left as it is. Stateless; safe on any thread.
class EnglishInverseTextNormalizer final : public NeuralAudioITNNormalizing {
public:
    static const EnglishInverseTextNormalizer &shared();

    // Built in, so always there.
    bool isNativeAvailable() const override { return true; }
    QString normalizeSentence(const QString &text) const override;
};

} // namespace murmelo
