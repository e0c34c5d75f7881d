#pragma once

#include <QtGlobal>

#include <optional>

namespace murmelo {

// What a backend says it can do; read just before deciding, never kept.
struct TranscriptionBackendCapabilities {
    bool supportsDictionary = false;
    std::optional<qint64> maxDictionaryEntries;
    bool supportsSpeakerSegmentation = false;
    bool supportsFileTranscription = false;
    bool supportsCompletedRecordingSessions = false;

    bool operator==(const TranscriptionBackendCapabilities &) const = default;
};

} // namespace murmelo
