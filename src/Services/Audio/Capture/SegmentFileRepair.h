#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QString>

#include <tl/expected.hpp>

namespace murmelo {

// Brings the header of a segment file that was cut short back in line with what the
// file holds. A segment's header is rewritten after every write, so after a power cut
// it can describe more audio than the file kept; readers then find nothing, or less
// than is there.
class SegmentFileRepair {
public:
    struct Outcome {
        bool repaired = false;
        // Audio bytes the header claimed, and the whole frames' bytes it claims now.
        qint64 claimedBytes = 0;
        qint64 keptBytes = 0;
        qint64 keptFrames = 0;
    };

    // When the data chunk of a CAF file with linear PCM claims more bytes than the
    // file holds, sets its length to the whole frames that are there and drops a
    // trailing partial frame. Any other file, and a CAF file whose data chunk fits,
    // is left as it is (`repaired` false). Links and special files are refused.
    static tl::expected<Outcome, UnderlyingError> fitDataChunkToFile(const QString &path);
};

} // namespace murmelo
