#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/CaptureError.h"

#include <QString>

#include <variant>

namespace murmelo {

// What a session-store operation that reads, scans or deletes can fail with: a
// capture failure (a manifest write, a refused session id) or an error of the file
// system, the manifest decoder or cancellation, passed on unchanged.
struct CaptureFileError {
    std::variant<CaptureError, UnderlyingError> cause;

    CaptureFileError(CaptureError error)
        : cause(std::move(error))
    {
    }
    CaptureFileError(UnderlyingError error)
        : cause(std::move(error))
    {
    }

    const CaptureError *captureError() const { return std::get_if<CaptureError>(&cause); }
    const UnderlyingError *underlyingError() const { return std::get_if<UnderlyingError>(&cause); }
    bool isCancellation() const;
    QString localizedDescription() const;

    bool operator==(const CaptureFileError &) const = default;
};

} // namespace murmelo
