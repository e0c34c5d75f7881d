#include "History/MeetingNotesJobs.h"

#include "History/MeetingNotesGenerator.h"
#include "History/TranscriptionHistoryManager.h"
#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"

#include <QElapsedTimer>
#include <QPointer>

namespace murmelo {

namespace {

using Manager = TranscriptionHistoryManager;

bool hasText(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

const QString notQualifiedMessage = QStringLiteral("Meeting minutes need a speaker-labeled transcript.");
const QString saveFailedMessage = QStringLiteral("Could not save meeting notes.");

} // namespace

MeetingNotesJobs::MeetingNotesJobs(TranscriptionHistoryManager &manager)
    : m_manager(manager)
{
}

void MeetingNotesJobs::start(const TranscriptionHistoryItem &item)
{
    if (m_manager.isMeetingNotesJobActive(item.id))
        return;
    if (!item.canGenerateMeetingNotes()) {
        m_manager.setMeetingNotesJob(item.id, MeetingNotesJobState::failed(notQualifiedMessage));
        return;
    }
    const QString input = Manager::meetingNotesInputText(item);
    const std::optional<QString> speakers = item.speakerLabeledTranscriptText;
    if (input.trimmed().isEmpty() && !hasText(speakers)) {
        m_manager.setMeetingNotesJob(item.id,
            MeetingNotesJobState::failed(MeetingNotesGenerationError::emptyTranscript().description));
        return;
    }
    const std::shared_ptr<MeetingNotesGenerator> generator = m_manager.m_environment.meetingNotesGenerator;
    const std::optional<MeetingNotesGenerationError> unavailable
        = generator ? generator->availabilityError() : MeetingNotesGenerationError::modelUnavailable();
    if (unavailable) {
        m_manager.setMeetingNotesJob(item.id, MeetingNotesJobState::failed(unavailable->description));
        return;
    }
    m_manager.setMeetingNotesJob(item.id,
        MeetingNotesJobState::running(
            MeetingNotesGenerationProgress {MeetingNotesGenerationProgress::Phase::preparing, 0, 1,
                QStringLiteral("Preparing meeting transcript")}));
    auto job = std::make_shared<Job>();
    m_tasks.insert(item.id, job);

    auto run = [](QPointer<Manager> self, std::shared_ptr<MeetingNotesGenerator> generator,
                   std::shared_ptr<Job> job, QUuid id, QString input,
                   std::optional<QString> speakers) -> QCoro::Task<void> {
        QElapsedTimer started;
        started.start();
        // Progress of a job that was replaced or forgotten is not shown.
        auto progress = [self, job, id](const MeetingNotesGenerationProgress &progress) {
            if (self && self->m_meetingNotes->m_tasks.value(id) == job)
                self->setMeetingNotesJob(id, MeetingNotesJobState::running(progress));
        };
        const auto result
            = co_await generator->makeMeetingNotes(input, speakers, progress, job->source.token());
        if (!self)
            co_return;
        MeetingNotesJobs &jobs = *self->m_meetingNotes;
        const bool current = jobs.m_tasks.value(id) == job;
        if (job->source.isCancelled()
            || (!result && result.error().kind == MeetingNotesGenerationError::Kind::cancelled)) {
            if (current)
                self->setMeetingNotesJob(id, std::nullopt);
            jobs.finish(id, job);
            co_return;
        }
        if (!result) {
            if (current)
                self->setMeetingNotesJob(id, MeetingNotesJobState::failed(result.error().description));
            AnalyticsProperties extra;
            const UnderlyingError underlying = result.error().underlying.value_or(
                UnderlyingError {QStringLiteral("MeetingNotesGenerationError"), qint64(result.error().kind),
                    result.error().description});
            extra.insert(QStringLiteral("error_domain"),
                sanitizedAnalyticsString(underlying.domain, QStringLiteral("unknown"), 64));
            extra.insert(QStringLiteral("error_code_raw"), underlying.code);
            extra.insert(QStringLiteral("input_length"), input.size());
            extra.insert(QStringLiteral("has_speaker_labeled_transcript"), hasText(speakers));
            if (self->m_environment.report) {
                self->m_environment.report(
                    TrackedError::llm({.code = QStringLiteral("meeting_notes_generation_failed"),
                        .message = QStringLiteral("Meeting notes generation failed"),
                        .operation = QStringLiteral("generate_meeting_notes"),
                        .surface = QStringLiteral("history_manager"),
                        .severity = TrackedError::Severity::warning,
                        .retryable = true,
                        .underlyingError = underlying,
                        .extraProperties = extra}),
                    "TranscriptionHistoryManager.generateMeetingNotes");
            }
            jobs.finish(id, job);
            co_return;
        }
        const bool saved = co_await self->m_store.setMeetingNotesMarkdown(result->markdown, id);
        if (!self)
            co_return;
        if (!saved) {
            if (self->m_meetingNotes->m_tasks.value(id) == job)
                self->setMeetingNotesJob(id, MeetingNotesJobState::failed(saveFailedMessage));
            self->m_meetingNotes->finish(id, job);
            co_return;
        }
        co_await self->fetchLatestItems(QStringLiteral("meeting_notes_generated_refresh"), true);
        if (!self)
            co_return;
        if (self->m_meetingNotes->m_tasks.value(id) == job)
            self->setMeetingNotesJob(id, std::nullopt);
        self->recordEvent(QStringLiteral("meeting_notes_generated"),
            {{QStringLiteral("chunk_count"), qint64(result->chunkCount)},
                {QStringLiteral("used_speaker_labeled_transcript"), result->usedSpeakerLabeledTranscript},
                {QStringLiteral("duration_ms"), qint64(started.elapsed())}});
        self->m_meetingNotes->finish(id, job);
    };
    run(&m_manager, generator, job, item.id, input, speakers);
}

void MeetingNotesJobs::finish(const QUuid &id, const std::shared_ptr<Job> &job)
{
    // A later job of the same item keeps its entry.
    if (m_tasks.value(id) == job)
        m_tasks.remove(id);
}

void MeetingNotesJobs::cancel(const QUuid &id)
{
    const auto job = m_tasks.value(id);
    if (!job)
        return;
    job->source.cancel();
    const auto jobs = m_manager.meetingNotesJobs();
    const auto current = jobs.constFind(id);
    MeetingNotesJobState canceling {MeetingNotesJobState::Status::canceling, {},
        current != jobs.constEnd() ? current->progress : std::nullopt};
    m_manager.setMeetingNotesJob(id, canceling);
}

void MeetingNotesJobs::cancelAll()
{
    for (const auto &job : std::as_const(m_tasks))
        job->source.cancel();
    m_tasks.clear();
}

void MeetingNotesJobs::forget(const QUuid &id)
{
    m_tasks.remove(id);
    m_manager.setMeetingNotesJob(id, std::nullopt);
}

} // namespace murmelo
