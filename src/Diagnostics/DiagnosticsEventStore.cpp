#include "Diagnostics/DiagnosticsEventStore.h"

#include "Diagnostics/DiagnosticsLogFile.h"
#include "Diagnostics/DiagnosticsLogText.h"
#include "Diagnostics/DiagnosticsPaths.h"
#include "Diagnostics/DiagnosticsScrubber.h"
#include "Diagnostics/DiagnosticsTrace.h"
#include "Support/Async/Clock.h"

namespace murmelo {

namespace {

const QString fileName = QStringLiteral("events.jsonl");

using Text = DiagnosticsLogText;

bool namesPrivateText(const QString &key)
{
    if (DiagnosticsScrubber::isTranscriptLikeKey(key))
        return true;
    static const char *const fragments[] = {"transcript", "clipboard", "prompt", "user_text", "input_text",
        "output_text", "user_message", "token", "secret", "password", "email", "credential"};
    const QString lowered = key.toLower();
    for (const char *fragment : fragments) {
        if (lowered.contains(QLatin1String(fragment)))
            return true;
    }
    return false;
}

// The fields as they wait in the writer's queue: no more than are kept, their texts
// cut with room left for redaction, so that a huge event holds no memory while it
// waits.
DiagnosticsFields queuedFields(const DiagnosticsFields &fields)
{
    DiagnosticsFields result;
    for (auto it = fields.begin(); it != fields.end() && result.size() < Text::maxFields; ++it) {
        DiagnosticsJSONValue value = it.value();
        if (auto *text = std::get_if<QString>(&value))
            *text = Text::cutForRedaction(*text, Text::fieldLimit);
        result.insert(Text::cutForRedaction(it.key(), Text::keyLimit), value);
    }
    return result;
}

} // namespace

DiagnosticsEventStore::DiagnosticsEventStore() = default;

DiagnosticsEventStore::DiagnosticsEventStore(const QString &diagnosticsFolder)
    : DiagnosticsEventStore(std::optional<QString>(diagnosticsFolder), nullptr)
{
}

DiagnosticsEventStore::DiagnosticsEventStore(const QString &diagnosticsFolder, const Clock &clock)
    : DiagnosticsEventStore(std::optional<QString>(diagnosticsFolder), &clock)
{
}

DiagnosticsEventStore::DiagnosticsEventStore(
    const std::optional<QString> &diagnosticsFolder, const Clock *clock)
    : m_clock(clock)
    , m_folder(diagnosticsFolder)
    , m_writer(std::make_unique<DiagnosticsAsyncFileWriter>(QStringLiteral("murmelo.diagnostics.eventstore"),
          maxBytes, DiagnosticsAsyncFileWriter::defaultMaxPendingWrites,
          DiagnosticsPaths::fileProvider(m_folder, fileName)))
{
}

DiagnosticsEventStore::~DiagnosticsEventStore() = default;

DiagnosticsEventStore &DiagnosticsEventStore::shared()
{
    static DiagnosticsEventStore *const store = new DiagnosticsEventStore(std::optional<QString>(), nullptr);
    static const DiagnosticsAsyncFileWriter::ShutdownAtExit stopAtExit(*store->m_writer);
    return *store;
}

void DiagnosticsEventStore::record(
    const QString &name, const DiagnosticsFields &fields, const QDateTime &timestamp)
{
    if (!m_writer)
        return;
    const QDateTime when
        = timestamp.isValid() ? timestamp : (m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc());
    m_writer->enqueue(when,
        [name = Text::cutForRedaction(name, Text::fieldLimit), fields = queuedFields(fields)](
            const QString &formattedTime) {
            DiagnosticsRecord record;
            record.add(QStringLiteral("ts"), formattedTime)
                .add(QStringLiteral("trace_id"), DiagnosticsTrace::launchTraceID())
                .add(QStringLiteral("name"), Text::bounded(name, Text::fieldLimit))
                .add(QStringLiteral("fields"), diagnosticsFieldsToJson(protectedFields(fields)));
            return record;
        });
}

void DiagnosticsEventStore::flush()
{
    if (m_writer)
        m_writer->drain();
}

QString DiagnosticsEventStore::fileURL() const
{
    return DiagnosticsPaths::file(m_folder, fileName);
}

qint64 DiagnosticsEventStore::droppedWrites() const
{
    return m_writer ? m_writer->droppedWrites() : 0;
}

std::optional<QByteArray> DiagnosticsEventStore::readAll() const
{
    return DiagnosticsLogFile::readAll(fileURL(), 2 * maxBytes);
}

DiagnosticsFields DiagnosticsEventStore::protectedFields(const DiagnosticsFields &fields)
{
    DiagnosticsFields result;
    for (auto it = fields.begin(); it != fields.end() && result.size() < Text::maxFields; ++it) {
        DiagnosticsJSONValue value = it.value();
        if (auto *text = std::get_if<QString>(&value)) {
            if (namesPrivateText(it.key()))
                *text = QStringLiteral("[redacted]");
            else
                *text = Text::bounded(*text, Text::fieldLimit);
        }
        result.insert(Text::bounded(it.key(), Text::keyLimit), value);
    }
    return result;
}

} // namespace murmelo
