#pragma once

#include "Services/Transcription/TranscriptionFailure.h"

#include <QString>

namespace murmelo {

// The snake_case machine code of a transcription failure.
namespace TranscriptionPipelineErrorCode {
QString code(const TranscriptionFailure &failure);
} // namespace TranscriptionPipelineErrorCode

} // namespace murmelo
