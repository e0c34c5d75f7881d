#pragma once

#include "Support/EnumStrings.h"

#include <optional>

namespace murmelo {

// How dictionary boosting went for one recognition.
struct NeuralAudioDictionaryPerformance {
    enum class Mode { ctcHead, separateCtc, separateCtcSkippedNoCandidate };

    Mode mode = Mode::ctcHead;
    std::optional<int> ctcMs;
    std::optional<int> rescoreMs;
    int totalMs = 0;
    int detectedCount = 0;
    int appliedCount = 0;
    int termsCount = 0;

    bool operator==(const NeuralAudioDictionaryPerformance &) const = default;
};

template <> struct EnumStrings<NeuralAudioDictionaryPerformance::Mode> {
    static constexpr std::array entries {
        EnumEntry {NeuralAudioDictionaryPerformance::Mode::ctcHead, "ctc_head"},
        EnumEntry {NeuralAudioDictionaryPerformance::Mode::separateCtc, "separate_ctc"},
        EnumEntry {NeuralAudioDictionaryPerformance::Mode::separateCtcSkippedNoCandidate,
            "separate_ctc_skipped_no_candidate"},
    };
};

} // namespace murmelo
