#pragma once

#include "TextProcessing/TextProcessingMetrics.h"

#include <QString>

namespace murmelo {

struct TextProcessingResult {
    QString text;
    TextProcessingMetrics metrics;

    bool operator==(const TextProcessingResult &) const = default;
};

} // namespace murmelo
