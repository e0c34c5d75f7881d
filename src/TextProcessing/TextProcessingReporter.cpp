#include "TextProcessing/TextProcessingReporter.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"

#include <QMutex>
#include <QMutexLocker>

namespace murmelo {

namespace {

QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

TextProcessingReporter::Sink &currentSink()
{
    static TextProcessingReporter::Sink sink;
    return sink;
}

} // namespace

void TextProcessingReporter::report(const TrackedError &error, const char *function)
{
    Sink sink;
    {
        QMutexLocker lock(&sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(error, function);
        return;
    }
    ErrorReporter::report(error, std::nullopt, ReportLogging::log, function);
}

void TextProcessingReporter::reportRegexCompileFailure(const QString &message, const QString &operation,
    const std::optional<UnderlyingError> &underlyingError, const AnalyticsProperties &extraProperties,
    const char *function)
{
    const TrackedError error = TrackedError::transcription({
        .code = QStringLiteral("text_processing_regex_compile_failed"),
        .message = message,
        .operation = operation,
        .surface = QStringLiteral("text_processing"),
        .severity = TrackedError::Severity::error,
        .retryable = false,
        .underlyingError = underlyingError,
        .extraProperties = extraProperties,
    });
    report(error, function);
}

UnderlyingError TextProcessingReporter::compileError(const QRegularExpression &regex)
{
    return {QStringLiteral("QRegularExpression"), regex.patternErrorOffset(), regex.errorString()};
}

AnalyticsProperties TextProcessingReporter::patternProperty(const QString &pattern, int maxLength)
{
    return {
        {QStringLiteral("pattern"), sanitizedAnalyticsString(pattern, QStringLiteral("unknown"), maxLength)}};
}

TextProcessingReporter::ScopedSink::ScopedSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    m_previous = std::exchange(currentSink(), std::move(sink));
}

TextProcessingReporter::ScopedSink::~ScopedSink()
{
    QMutexLocker lock(&sinkMutex());
    currentSink() = std::move(m_previous);
}

} // namespace murmelo
