#pragma once

#include "Diagnostics/DiagnosticsScrubber.h"

#include <QString>

namespace murmelo {

// Free text as the diagnostics logs keep it: redacted and cut to a bound, so that no
// report, however large, writes a line that outgrows its log. Pure functions; safe on
// any thread.
class DiagnosticsLogText {
public:
    // Messages and error descriptions.
    static constexpr qsizetype messageLimit = 1024;
    // Domains, codes, operations, event names, levels, categories and field values.
    static constexpr qsizetype fieldLimit = 256;
    // Field names.
    static constexpr qsizetype keyLimit = 64;
    // Fields of one record; the first ones in key order are kept.
    static constexpr qsizetype maxFields = 64;

    using Redaction = QString (*)(const QString &);

    // The first `limit` user-perceived characters, never more than eight UTF-16 code
    // units each: one character may be built of millions of combining marks.
    static QString cut(const QString &text, qsizetype limit);
    // Whether cut() keeps the whole text.
    static bool fits(const QString &text, qsizetype limit);
    // What a text may keep while it waits for bounded(): enough beyond the limit that
    // a secret across the cut is still recognised whole.
    static QString cutForRedaction(const QString &text, qsizetype limit);
    // The text redacted by `redaction` (the logs' rules unless told otherwise), then
    // cut to `limit`.
    static QString bounded(
        const QString &text, qsizetype limit, Redaction redaction = &DiagnosticsScrubber::redactPrivateText);
};

} // namespace murmelo
