#include "Diagnostics/DiagnosticsErrorStore.h"

#include "Diagnostics/DiagnosticsPaths.h"
#include "Diagnostics/DiagnosticsScrubber.h"
#include "Diagnostics/DiagnosticsTrace.h"
#include "Services/Analytics/ErrorReporting/GraphemeText.h"

#include <QFile>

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

std::optional<QString> redacted(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return DiagnosticsScrubber::redactPrivateText(*text);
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
    m_writer->enqueue(
        timestamp, [error](const QString &formattedTime) { return makeRecord(error, formattedTime); });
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
    QFile file(fileURL());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

DiagnosticsRecord DiagnosticsErrorStore::makeRecord(const TrackedError &error, const QString &timestamp)
{
    DiagnosticsRecord record;
    record.add(QStringLiteral("ts"), timestamp)
        .add(QStringLiteral("trace_id"), DiagnosticsTrace::launchTraceID())
        .add(QStringLiteral("domain"), error.domain)
        .add(QStringLiteral("code"), error.code)
        .add(QStringLiteral("message"), DiagnosticsScrubber::redactPrivateText(error.message))
        .add(QStringLiteral("operation"), error.operation)
        .add(QStringLiteral("surface"), error.surface)
        .add(QStringLiteral("severity"), enumToString(error.severity))
        .add(QStringLiteral("retryable"), error.retryable)
        .addIfPresent(QStringLiteral("message_id"), error.messageID)
        .addIfPresent(QStringLiteral("underlying_error"), redacted(error.underlyingErrorDescription))
        .add(QStringLiteral("extra"), diagnosticsFieldsToJson(sanitizedExtra(error.extraProperties)));
    return record;
}

DiagnosticsFields DiagnosticsErrorStore::sanitizedExtra(const AnalyticsProperties &extra)
{
    DiagnosticsFields result;
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        const QString lowered = it.key().toLower();
        if (containsAny(lowered, {"transcript", "audio", "payload", "raw", "prompt", "clipboard"}))
            continue;
        if (GraphemeText::count(it.key()) > maxExtraKeyLength)
            continue;
        auto value = diagnosticsValue(it.value());
        if (!value)
            continue;
        if (auto *text = std::get_if<QString>(&*value)) {
            if (containsAny(lowered, {"token", "secret", "password", "email", "credential"}))
                *text = QStringLiteral("[redacted]");
            else
                *text = DiagnosticsScrubber::redactPrivateText(*text);
        }
        result.insert(it.key(), *value);
    }
    return result;
}

} // namespace murmelo
