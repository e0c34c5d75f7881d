#pragma once

#include <QString>

namespace murmelo {

// The launch trace identifier: made once per process from a random UUID
// (36 characters, upper-case), carried as "trace_id" by every diagnostics log line
// of the run so that a reader can group them.
class DiagnosticsTrace {
public:
    static const QString &launchTraceID();
};

} // namespace murmelo
