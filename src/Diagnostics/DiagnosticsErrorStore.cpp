#include "Diagnostics/DiagnosticsErrorStore.h"

#include "Diagnostics/DiagnosticsLogFile.h"
#include "Diagnostics/DiagnosticsLogText.h"
#include "Diagnostics/DiagnosticsPaths.h"
#include "Diagnostics/DiagnosticsScrubber.h"
#include "Diagnostics/DiagnosticsTrace.h"

namespace murmelo {

namespace {

const QString fileName = QStringLiteral("errors.jsonl");

bool containsAny(const QString &lowered, std::initializer_list<const char *> fragments)
{
    for (const char *fragment : fragments) {
        if (lowered.contains(QLatin1String(fragment)))
            return true;
    }
    return false;
}

using Text = DiagnosticsLogText;

std::optional<QString> bounded(const std::optional<QString> &text, qsizetype limit)
{
    if (!text)
        return std::nullopt;
    return Text::bounded(*text, limit);
}

std::optional<QString> cutForRedaction(const std::optional<QString> &text, qsizetype limit)
{
    if (!text)
        return std::nullopt;
    return Text::cutForRedaction(*text, limit);
}

// The error as it waits in the writer's queue: its texts cut, with room left for
// redaction, so that a huge report holds no memory while it waits.
TrackedError queuedCopy(const TrackedError &error)
{
    TrackedError copy = error;
    copy.domain = Text::cutForRedaction(error.domain, Text::fieldLimit);
    copy.code = Text::cutForRedaction(error.code, Text::fieldLimit);
    copy.message = Text::cutForRedaction(error.message, Text::messageLimit);
    copy.operation = Text::cutForRedaction(error.operation, Text::fieldLimit);
    copy.surface = Text::cutForRedaction(error.surface, Text::fieldLimit);
    copy.messageID = cutForRedaction(error.messageID, Text::fieldLimit);
    copy.underlyingErrorDescription = cutForRedaction(error.underlyingErrorDescription, Text::messageLimit);
    for (auto it = error.extraProperties.constBegin(); it != error.extraProperties.constEnd(); ++it) {
        if (!it.value().isString())
            continue;
        const QString text = it.value().toString();
        const QString kept = Text::cutForRedaction(text, diagnosticsStringLimit);
        if (kept.size() != text.size())
            copy.extraProperties.insert(it.key(), kept);
    }
    return copy;
}

} // namespace

DiagnosticsErrorStore::DiagnosticsErrorStore() = default;

DiagnosticsErrorStore::DiagnosticsErrorStore(const QString &diagnosticsFolder)
    : DiagnosticsErrorStore(std::optional<QString>(diagnosticsFolder))
{
}

DiagnosticsErrorStore::DiagnosticsErrorStore(const std::optional<QString> &diagnosticsFolder)
    : m_folder(diagnosticsFolder)
    , m_writer(std::make_unique<DiagnosticsAsyncFileWriter>(QStringLiteral("murmelo.diagnostics.errorstore"),
          maxBytes, DiagnosticsAsyncFileWriter::defaultMaxPendingWrites,
          DiagnosticsPaths::fileProvider(m_folder, fileName)))
{
}

DiagnosticsErrorStore::~DiagnosticsErrorStore() = default;

DiagnosticsErrorStore &DiagnosticsErrorStore::shared()
{
    static DiagnosticsErrorStore *const store = new DiagnosticsErrorStore(std::optional<QString>());
    static const DiagnosticsAsyncFileWriter::ShutdownAtExit stopAtExit(*store->m_writer);
    return *store;
}

void DiagnosticsErrorStore::record(const TrackedError &error, const QDateTime &timestamp)
{
    if (!m_writer)
        return;
    m_writer->enqueue(timestamp, [error = queuedCopy(error)](const QString &formattedTime) {
        return makeRecord(error, formattedTime);
    });
}

void DiagnosticsErrorStore::flush()
{
    if (m_writer)
        m_writer->drain();
}

QString DiagnosticsErrorStore::fileURL() const
{
    return DiagnosticsPaths::file(m_folder, fileName);
}

qint64 DiagnosticsErrorStore::droppedWrites() const
{
    return m_writer ? m_writer->droppedWrites() : 0;
}

std::optional<QByteArray> DiagnosticsErrorStore::readAll() const
{
    return DiagnosticsLogFile::readAll(fileURL(), 2 * maxBytes);
}

DiagnosticsRecord DiagnosticsErrorStore::makeRecord(const TrackedError &error, const QString &timestamp)
{
    DiagnosticsRecord record;
    record.add(QStringLiteral("ts"), timestamp)
        .add(QStringLiteral("trace_id"), DiagnosticsTrace::launchTraceID())
        .add(QStringLiteral("domain"), Text::bounded(error.domain, Text::fieldLimit))
        .add(QStringLiteral("code"), Text::bounded(error.code, Text::fieldLimit))
        .add(QStringLiteral("message"), Text::bounded(error.message, Text::messageLimit))
        .add(QStringLiteral("operation"), Text::bounded(error.operation, Text::fieldLimit))
        .add(QStringLiteral("surface"), Text::bounded(error.surface, Text::fieldLimit))
        .add(QStringLiteral("severity"), enumToString(error.severity))
        .add(QStringLiteral("retryable"), error.retryable)
        .addIfPresent(QStringLiteral("message_id"), bounded(error.messageID, Text::fieldLimit))
        .addIfPresent(
            QStringLiteral("underlying_error"), bounded(error.underlyingErrorDescription, Text::messageLimit))
        .add(QStringLiteral("extra"), diagnosticsFieldsToJson(sanitizedExtra(error.extraProperties)));
    return record;
}

DiagnosticsFields DiagnosticsErrorStore::sanitizedExtra(const AnalyticsProperties &extra)
{
    DiagnosticsFields result;
    for (auto it = extra.begin(); it != extra.end() && result.size() < Text::maxFields; ++it) {
        const QString lowered = it.key().toLower();
        if (containsAny(lowered, {"transcript", "audio", "payload", "raw", "prompt", "clipboard"}))
            continue;
        if (!Text::fits(it.key(), maxExtraKeyLength))
            continue;
        std::optional<DiagnosticsJSONValue> value;
        if (!it.value().isString())
            value = diagnosticsValue(it.value());
        else if (DiagnosticsScrubber::isTranscriptLikeKey(it.key())
            || containsAny(lowered, {"token", "secret", "password", "email", "credential"}))
            value = QStringLiteral("[redacted]");
        else
            value = Text::bounded(it.value().toString(), diagnosticsStringLimit);
        if (value)
            result.insert(Text::bounded(it.key(), maxExtraKeyLength), *value);
    }
    return result;
}

} // namespace murmelo
