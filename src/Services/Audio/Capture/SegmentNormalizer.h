#pragma once

#include "Services/Audio/Capture/AudioProcessingError.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

namespace murmelo {

// Converts one audio file into the transcription format: 16000 Hz, one channel,
// 32-bit float. A WAVE file already in that format is copied instead.
class SegmentNormalizer {
public:
    using Outcome = tl::expected<QString, AudioProcessingError>;

    static constexpr double targetSampleRate = 16000.0;
    static constexpr quint32 targetChannels = 1;

    // Without a destination the result is "norm-<UUID>.wav" in the application's
    // private folder of temporary session audio. Runs on the thread pool.
    static QCoro::Task<Outcome> normalize(QString source, std::optional<QString> destination = std::nullopt);
    static Outcome normalizeNow(
        const QString &source, const std::optional<QString> &destination = std::nullopt);
    // Removes each file; one that cannot be removed is skipped.
    static void cleanup(const QStringList &files);
};

} // namespace murmelo
