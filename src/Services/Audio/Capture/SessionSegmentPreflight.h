#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/Capture/ValidatedSessionSegments.h"
#include "Support/Async/CancellationToken.h"

#include <QStringList>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

namespace murmelo {

// Sorts out the segment files that cannot be joined: missing, without frames, or
// not readable as audio. Only a cancellation fails the check.
class SessionSegmentPreflight {
public:
    using Outcome = tl::expected<ValidatedSessionSegments, UnderlyingError>;

    // Runs on the thread pool.
    static QCoro::Task<Outcome> validate(
        QStringList segmentURLs, CancellationToken cancellation = CancellationToken::none());
    static Outcome validateNow(
        const QStringList &segmentURLs, const CancellationToken &cancellation = CancellationToken::none());
};

} // namespace murmelo
