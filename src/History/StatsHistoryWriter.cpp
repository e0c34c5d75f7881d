#include "History/StatsHistoryWriter.h"

#include "History/StatsManager.h"
#include "Platform/UserDefaults.h"
#include "Support/Async/SerialExecutor.h"

namespace murmelo {

StatsHistoryWriter::StatsHistoryWriter(OpenDefaults openDefaults, Report report)
    : m_openDefaults(std::move(openDefaults))
    , m_report(std::move(report))
    , m_executor(std::make_unique<SerialExecutor>(QStringLiteral("StatsHistoryWriter")))
{
}

StatsHistoryWriter::~StatsHistoryWriter()
{
    m_executor.reset();
}

void StatsHistoryWriter::reset(QList<TranscriptionSession> sessions)
{
    m_executor->post([this, sessions = std::move(sessions)]() mutable { m_sessions = std::move(sessions); });
}

void StatsHistoryWriter::append(TranscriptionSession session)
{
    post([this, session = std::move(session)] { m_sessions.append(session); });
}

void StatsHistoryWriter::save()
{
    post({});
}

void StatsHistoryWriter::post(std::function<void()> change)
{
    const quint64 generation = ++m_latest;
    m_executor->post([this, generation, change = std::move(change)] {
        if (change)
            change();
        if (generation == m_latest.load())
            write();
    });
}

void StatsHistoryWriter::drain()
{
    m_executor->drain();
}

void StatsHistoryWriter::write()
{
    const auto encoded = TranscriptionSession::encodeList(m_sessions);
    if (!encoded) {
        m_report(persistFailure({QStringLiteral("JSONEncoding"), 0,
                     QStringLiteral("A record holds a number that JSON cannot carry.")}),
            "saveStats()");
        return;
    }
    if (!m_defaults)
        m_defaults = m_openDefaults();
    m_defaults->setData(StatsManager::transcriptionSessionsKey, *encoded);
    if (!m_defaults->sync()) {
        // The value stays pending in the store and reaches the disk with a later sync.
        m_report(persistFailure({QStringLiteral("UserDefaults"), 1,
                     QStringLiteral("The preferences file could not be written.")}),
            "saveStats()");
    }
}

TrackedError StatsHistoryWriter::persistFailure(const UnderlyingError &underlying)
{
    return TrackedError::make(QStringLiteral("stats"), LogCategory::analytics,
        {.code = QStringLiteral("transcription_stats_persist_failed"),
            .message = QStringLiteral("Failed to persist transcription stats history"),
            .operation = QStringLiteral("persist_transcription_stats"),
            .surface = QStringLiteral("stats_manager"),
            .severity = TrackedError::Severity::warning,
            .retryable = true,
            .underlyingError = underlying,
            .extraProperties = StatsManager::keyProperties()});
}

} // namespace murmelo
