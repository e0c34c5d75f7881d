#pragma once

#include "TextProcessing/TextProcessingContext.h"
#include "TextProcessing/TextProcessingFeature.h"

#include <QString>

namespace murmelo {

// One step of the text pipeline. Stages are built once with their pipeline and shared
// by every run, possibly on several threads at once: whatever belongs to a run lives
// in the context. A stage never fails; it counts its errors in the context's metrics
// and returns the best text it has.
class TextProcessingStage {
public:
    virtual ~TextProcessingStage() = default;

    virtual TextProcessingFeature feature() const = 0;
    virtual QString process(const QString &text, TextProcessingContext &context) = 0;
};

} // namespace murmelo
