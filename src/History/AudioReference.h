#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// The string that names where a history record's audio lies:
//   "session:" + a capture session's folder name  -> Recordings/<name>/archive.wav
//   "file:" + a file name                          -> ImportedFiles/<name>
//   anything else (older records)                  -> an absolute path, or nothing
// Prefixes match case-sensitively. A name that could leave its folder ("/" or
// "..") names nothing.
class AudioReference {
public:
    static QString sessionPrefix() { return QStringLiteral("session:"); }
    static QString filePrefix() { return QStringLiteral("file:"); }

    // "session:<folder>" for the archive file of a capture session; nothing for any
    // file not named exactly "archive.wav".
    static std::optional<QString> sessionReference(const QString &archivePath);
    static QString fileReference(const QString &fileName) { return filePrefix() + fileName; }

    // The name inside a "file:" reference.
    static std::optional<QString> fileName(const std::optional<QString> &reference);
    // The folder name inside a "session:" reference.
    static std::optional<QString> sessionName(const std::optional<QString> &reference);

    // "none", "session", "file" or "legacy", for diagnostics.
    static QString kindName(const std::optional<QString> &reference);

    // Where the audio can be read: an older absolute path as it is, a file in the
    // imported-files folder, or a session's archive while it exists.
    static std::optional<QString> resolvedLocation(const QString &reference);
    // The same for clean-up, limited to the application's own folders: an older
    // absolute path may point anywhere and is never offered for removal.
    static std::optional<QString> removableLocation(const QString &reference);
};

} // namespace murmelo
