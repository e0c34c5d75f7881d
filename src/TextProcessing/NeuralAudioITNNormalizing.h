#pragma once

#include <QString>

namespace murmelo {

// An inverse text normaliser: writes spoken numbers in their written form. Must
// accept concurrent calls.
class NeuralAudioITNNormalizing {
public:
    virtual ~NeuralAudioITNNormalizing() = default;

    // Whether the normalisation can run at all.
    virtual bool isNativeAvailable() const = 0;
    // The sentence with its spoken numbers written; unchanged when there is nothing to rewrite.
    virtual QString normalizeSentence(const QString &text) const = 0;
};

} // namespace murmelo
