#pragma once

#include "Services/Audio/Capture/SessionArchiveIssues.h"

#include <QString>

#include <functional>

namespace murmelo {

// The one audio file handed to transcription.
struct SessionTranscriptionAudio {
    QString url;
    double duration = 0; // seconds
    SessionArchiveIssues issues;
    // Removes what the build left for this audio; safe from any thread and more
    // than once; does nothing for a session's own archive.
    std::function<void()> cleanup = [] {};
};

} // namespace murmelo
