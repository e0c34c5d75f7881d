#pragma once

#include "History/MeetingNotesGenerator.h"

#include <QString>

#include <optional>

namespace murmelo {

// What the history screens show of one item's meeting-notes generation.
struct MeetingNotesJobState {
    enum class Status { failed, running, canceling };

    Status status = Status::running;
    QString failureMessage; // only for `failed`
    std::optional<MeetingNotesGenerationProgress> progress;

    static MeetingNotesJobState failed(const QString &message)
    {
        return {Status::failed, message, std::nullopt};
    }
    static MeetingNotesJobState running(const std::optional<MeetingNotesGenerationProgress> &progress)
    {
        return {Status::running, {}, progress};
    }

    bool isActive() const { return status == Status::running || status == Status::canceling; }
    bool isCanceling() const { return status == Status::canceling; }

    bool operator==(const MeetingNotesJobState &) const = default;
};

} // namespace murmelo
