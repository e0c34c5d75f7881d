#pragma once

#include "History/TranscriptionTargetDecision.h"

namespace murmelo {

class RewriteRules;

// The target decision of one dictation: which rewrite rule applies to the application
// that receives the text, and what it means (behaviour, template, backend, auto-send).
TranscriptionTargetDecision transcriptionTargetDecision(const RewriteRules &rules, const ActiveAppInfo &app);

} // namespace murmelo
