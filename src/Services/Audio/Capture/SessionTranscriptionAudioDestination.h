#pragma once

namespace murmelo {

// Where the joined audio of a session goes: the session's own "archive.wav", or a
// file of its own that the caller removes through the clean-up action.
enum class SessionTranscriptionAudioDestination { persistentInSessionDirectory, temporary };

} // namespace murmelo
