#include "Diagnostics/DiagnosticsEventStore.h"

#include "Diagnostics/DiagnosticsPaths.h"
#include "Diagnostics/DiagnosticsScrubber.h"
#include "Diagnostics/DiagnosticsTrace.h"
#include "Support/Async/Clock.h"

#include <QFile>

namespace murmelo {

namespace {

bool namesPrivateText(const QString &key)
{
    static const char *const fragments[] = {"transcript", "clipboard", "prompt", "user_text", "input_text",
        "output_text", "user_message", "token", "secret", "password", "email", "credential"};
    const QString lowered = key.toLower();
    for (const char *fragment : fragments) {
        if (lowered.contains(QLatin1String(fragment)))
            return true;
    }
    return false;
}

} // namespace

DiagnosticsEventStore::DiagnosticsEventStore(const QString &diagnosticsFolder)
    : DiagnosticsEventStore(diagnosticsFolder, nullptr)
{
}

DiagnosticsEventStore::DiagnosticsEventStore(const QString &diagnosticsFolder, const Clock &clock)
    : DiagnosticsEventStore(diagnosticsFolder, &clock)
{
}

DiagnosticsEventStore::DiagnosticsEventStore(const QString &diagnosticsFolder, const Clock *clock)
    : m_clock(clock)
    , m_fileURL(diagnosticsFolder + QStringLiteral("/events.jsonl"))
    , m_writer(QStringLiteral("murmelo.diagnostics.eventstore"), maxBytes,
          DiagnosticsAsyncFileWriter::defaultMaxPendingWrites, [path = m_fileURL] { return path; })
{
}

DiagnosticsEventStore &DiagnosticsEventStore::shared()
{
    static DiagnosticsEventStore *const store = new DiagnosticsEventStore(DiagnosticsPaths::folder());
    static const DiagnosticsAsyncFileWriter::ShutdownAtExit stopAtExit(store->m_writer);
    return *store;
}

void DiagnosticsEventStore::record(
    const QString &name, const DiagnosticsFields &fields, const QDateTime &timestamp)
{
    const QDateTime when
        = timestamp.isValid() ? timestamp : (m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc());
    m_writer.enqueue(when, [name, fields](const QString &formattedTime) {
        DiagnosticsRecord record;
        record.add(QStringLiteral("ts"), formattedTime)
            .add(QStringLiteral("trace_id"), DiagnosticsTrace::launchTraceID())
            .add(QStringLiteral("name"), name)
            .add(QStringLiteral("fields"), diagnosticsFieldsToJson(protectedFields(fields)));
        return record;
    });
}

void DiagnosticsEventStore::flush()
{
    m_writer.drain();
}

std::optional<QByteArray> DiagnosticsEventStore::readAll() const
{
    QFile file(m_fileURL);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

DiagnosticsFields DiagnosticsEventStore::protectedFields(const DiagnosticsFields &fields)
{
    DiagnosticsFields result = fields;
    for (auto it = result.begin(); it != result.end(); ++it) {
        auto *text = std::get_if<QString>(&it.value());
        if (!text)
            continue;
        if (namesPrivateText(it.key()))
            *text = QStringLiteral("[redacted]");
        else
            *text = DiagnosticsScrubber::redactPrivateText(*text);
    }
    return result;
}

} // namespace murmelo
