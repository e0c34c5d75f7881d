#pragma once

#include <QString>

namespace murmelo {

// Why a dropped file gave no transcript.
enum class FileDropWorkspaceError {
    fileNotFound,
    transcriptionFailed,
    emptyTranscript,
    offlineModelRequired
};

inline QString errorDescription(FileDropWorkspaceError error)
{
    switch (error) {
    case FileDropWorkspaceError::fileNotFound:
        return QStringLiteral("The selected file could not be found.");
    case FileDropWorkspaceError::transcriptionFailed:
        return QStringLiteral("Murmelo could not generate a transcript for this file.");
    case FileDropWorkspaceError::emptyTranscript:
        return QStringLiteral("No speech was detected in this file.");
    case FileDropWorkspaceError::offlineModelRequired:
        return QStringLiteral(
            "File transcription is local-only. Download an offline model in Settings first.");
    }
    return {};
}

} // namespace murmelo
