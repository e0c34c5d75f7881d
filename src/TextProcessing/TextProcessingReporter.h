#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>

namespace murmelo {

// Where the text stages send their failures: ErrorReporter, unless a test has put a
// capture in its place.
class TextProcessingReporter {
public:
    using Sink = std::function<void(const TrackedError &error, const char *function)>;

    static void report(const TrackedError &error, const char *function);

    // The report of an expression that did not compile: code
    // "text_processing_regex_compile_failed", surface "text_processing", severity error,
    // not retryable.
    static void reportRegexCompileFailure(const QString &message, const QString &operation,
        const std::optional<UnderlyingError> &underlyingError, const AnalyticsProperties &extraProperties,
        const char *function);
    // The compiler's message about an invalid expression.
    static UnderlyingError compileError(const QRegularExpression &regex);

    // The "pattern" property of a compile-failure report.
    static AnalyticsProperties patternProperty(const QString &pattern, int maxLength);

    // Replaces the sink until the returned object is destroyed. For tests.
    class ScopedSink {
    public:
        explicit ScopedSink(Sink sink);
        ~ScopedSink();
        ScopedSink(const ScopedSink &) = delete;
        ScopedSink &operator=(const ScopedSink &) = delete;

    private:
        Sink m_previous;
    };
};

} // namespace murmelo
