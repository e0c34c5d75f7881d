#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Support/Async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

namespace murmelo {

struct MeetingNotesGenerationProgress {
    enum class Phase { preparing, extracting, merging, rendering, completed };

    Phase phase = Phase::preparing;
    int completedUnits = 0;
    int totalUnits = 0;
    QString status;

    bool operator==(const MeetingNotesGenerationProgress &) const = default;
};

struct MeetingNotesGenerationResult {
    QString markdown;
    QString sourceText;
    bool usedSpeakerLabeledTranscript = false;
    int chunkCount = 0;
};

struct MeetingNotesGenerationError {
    enum class Kind { emptyTranscript, modelUnavailable, cancelled, failed };

    Kind kind = Kind::failed;
    QString description;
    std::optional<UnderlyingError> underlying;

    static MeetingNotesGenerationError emptyTranscript()
    {
        return {Kind::emptyTranscript, QStringLiteral("Meeting notes need a transcript."), std::nullopt};
    }
    static MeetingNotesGenerationError modelUnavailable()
    {
        return {Kind::modelUnavailable,
            QStringLiteral("Download offline rewrite before generating meeting notes."), std::nullopt};
    }
    static MeetingNotesGenerationError cancelled()
    {
        return {Kind::cancelled, QStringLiteral("The operation was cancelled."), std::nullopt};
    }
};

// Turns a transcript into meeting minutes. The history manager runs one generation
// per item through it; the on-device generator implements it.
class MeetingNotesGenerator {
public:
    using ProgressHandler = std::function<void(const MeetingNotesGenerationProgress &)>;

    virtual ~MeetingNotesGenerator() = default;

    // Why no generation can start now (no rewrite model, for instance), or nothing.
    virtual std::optional<MeetingNotesGenerationError> availabilityError() const = 0;
    // Progress is delivered on the calling thread. A cancelled token ends the
    // generation with a `cancelled` error.
    virtual QCoro::Task<tl::expected<MeetingNotesGenerationResult, MeetingNotesGenerationError>>
    makeMeetingNotes(QString transcript, std::optional<QString> speakerLabeledTranscript,
        ProgressHandler progress, CancellationToken token)
        = 0;
};

} // namespace murmelo
