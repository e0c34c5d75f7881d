#include "Diagnostics/DiagnosticsAppLogStore.h"

#include "Diagnostics/DiagnosticsLogFile.h"
#include "Diagnostics/DiagnosticsLogText.h"
#include "Diagnostics/DiagnosticsPaths.h"
#include "Diagnostics/DiagnosticsScrubber.h"
#include "Diagnostics/DiagnosticsTrace.h"

namespace murmelo {

namespace {

const QString fileName = QStringLiteral("app_log.jsonl");

using Text = DiagnosticsLogText;

QString redactMessage(const QString &message)
{
    using S = DiagnosticsScrubber;
    QString text = S::redactContentJSONFields(message);
    text = S::replaceMatches(text, QStringLiteral(R"re((?i)\b(bearer)\s+[a-z0-9\-\._~\+\/]+=*\b)re"),
        QStringLiteral("$1 [REDACTED]"));
    text = S::replaceMatches(text, S::emailAddressPattern(), QStringLiteral("[REDACTED_EMAIL]"),
        QRegularExpression::CaseInsensitiveOption);
    text = S::replaceMatches(text,
        QStringLiteral(
            R"re((?i)\b([a-z0-9_-]*(?:token|secret|password|passwd|api[_-]?key|access[_-]?key|private[_-]?key)["']?\s*[:=]\s*["']?)[^\s"',;&)]+)re"),
        QStringLiteral("$1[REDACTED]"));
    text = S::replaceMatches(text,
        QStringLiteral(R"re(\b[A-Za-z0-9\-_]+\.[A-Za-z0-9\-_]+\.[A-Za-z0-9\-_]+\b)re"),
        QStringLiteral("[REDACTED_JWT]"));
    text = S::replaceMatches(text, QStringLiteral(R"re(\b[A-Z0-9]{4,6}(?:-[A-Z0-9]{4,6}){2,}\b)re"),
        QStringLiteral("[REDACTED_KEY]"));
    // User folders, the macOS roots and the Linux home, runtime and media folders.
    text = S::replaceMatches(text,
        QStringLiteral(
            R"re((?:/Users/[^/\s]+/|/private/var/|/var/|/Volumes/[^/\s]+/|/home/[^/\s]+/|/run/user/[^/\s]+/|/run/media/[^/\s]+/|/media/[^/\s]+/)([^\s]+))re"),
        QStringLiteral("\u2026/$1"));
    // The same folders named on their own, without anything below them.
    text = S::replaceMatches(text,
        QStringLiteral(R"re((?<![\w./\-\x{2026}])(?:/Users|/home|/run/user|/run/media|/media)/[^/\s]+/?)re"),
        QStringLiteral("\u2026"));
    // User folders written escaped for JSON or percent-encoded, which the rules above
    // do not see, and the keys of well-known services.
    return S::redactKnownKeyFormats(S::redactUserPaths(text));
}

} // namespace

DiagnosticsAppLogStore::DiagnosticsAppLogStore() = default;

DiagnosticsAppLogStore::DiagnosticsAppLogStore(const QString &diagnosticsFolder)
    : DiagnosticsAppLogStore(std::optional<QString>(diagnosticsFolder))
{
}

DiagnosticsAppLogStore::DiagnosticsAppLogStore(const std::optional<QString> &diagnosticsFolder)
    : m_folder(diagnosticsFolder)
    , m_writer(std::make_unique<DiagnosticsAsyncFileWriter>(QStringLiteral("murmelo.diagnostics.applog"),
          maxBytes, DiagnosticsAsyncFileWriter::defaultMaxPendingWrites,
          DiagnosticsPaths::fileProvider(m_folder, fileName)))
{
}

DiagnosticsAppLogStore::~DiagnosticsAppLogStore() = default;

DiagnosticsAppLogStore &DiagnosticsAppLogStore::shared()
{
    // Never destroyed: the logger may still write while the process exits; the
    // writer itself stops before the rest of the program is torn down.
    static DiagnosticsAppLogStore *const store = new DiagnosticsAppLogStore(std::optional<QString>());
    static const DiagnosticsAsyncFileWriter::ShutdownAtExit stopAtExit(*store->m_writer);
    return *store;
}

void DiagnosticsAppLogStore::append(
    const QString &level, const QString &category, const QString &message, const QDateTime &timestamp)
{
    if (!m_writer)
        return;
    m_writer->enqueue(timestamp,
        [level = Text::cutForRedaction(level, Text::fieldLimit),
            category = Text::cutForRedaction(category, Text::fieldLimit),
            message = Text::cutForRedaction(message, maxMessageLength)](const QString &formattedTime) {
            DiagnosticsRecord record;
            record.add(QStringLiteral("ts"), formattedTime)
                .add(QStringLiteral("trace_id"), DiagnosticsTrace::launchTraceID())
                .add(QStringLiteral("level"), Text::bounded(level, Text::fieldLimit))
                .add(QStringLiteral("category"), Text::bounded(category, Text::fieldLimit))
                .add(QStringLiteral("message"), sanitizedMessage(message));
            return record;
        });
}

void DiagnosticsAppLogStore::flush()
{
    if (m_writer)
        m_writer->drain();
}

QString DiagnosticsAppLogStore::fileURL() const
{
    return DiagnosticsPaths::file(m_folder, fileName);
}

qint64 DiagnosticsAppLogStore::droppedWrites() const
{
    return m_writer ? m_writer->droppedWrites() : 0;
}

std::optional<QByteArray> DiagnosticsAppLogStore::readData() const
{
    return DiagnosticsLogFile::readAll(fileURL(), 2 * maxBytes);
}

QString DiagnosticsAppLogStore::sanitizedMessage(const QString &message)
{
    return Text::bounded(message, maxMessageLength, &redactMessage);
}

} // namespace murmelo
