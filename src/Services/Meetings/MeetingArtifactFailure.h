#pragma once

#include "Services/Meetings/MeetingArtifactStoreError.h"
#include "Services/Meetings/MeetingFileError.h"
#include "Support/DecodingError.h"

#include <tl/expected.hpp>

#include <variant>

namespace murmelo {

// Why a store operation failed: one of the store's own refusals, or the file
// system's or the decoder's error unchanged.
struct MeetingArtifactFailure {
    std::variant<MeetingArtifactStoreError, MeetingFileError, DecodingError> error;

    MeetingArtifactFailure() = default;
    MeetingArtifactFailure(MeetingArtifactStoreError e)
        : error(std::move(e))
    {
    }
    MeetingArtifactFailure(MeetingFileError e)
        : error(std::move(e))
    {
    }
    MeetingArtifactFailure(DecodingError e)
        : error(std::move(e))
    {
    }

    const MeetingArtifactStoreError *storeError() const
    {
        return std::get_if<MeetingArtifactStoreError>(&error);
    }
    const MeetingFileError *fileError() const { return std::get_if<MeetingFileError>(&error); }
    const DecodingError *decodingError() const { return std::get_if<DecodingError>(&error); }

    QString localizedDescription() const;
    bool operator==(const MeetingArtifactFailure &) const = default;
};

template <typename T> using MeetingArtifactResult = tl::expected<T, MeetingArtifactFailure>;

} // namespace murmelo
