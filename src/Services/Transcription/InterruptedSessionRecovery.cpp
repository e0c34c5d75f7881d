#include "Services/Transcription/InterruptedSessionRecovery.h"

#include "Platform/UserDefaults.h"
#include "Services/Transcription/ToastPresenter.h"
#include "Support/Logger.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {
constexpr double minimumDuration = 0.5;
constexpr double toastDuration = 3.2;
const QString recordLabel = QStringLiteral("recovered_interrupted");

QString audioID(const QString &sessionID)
{
    return QStringLiteral("session:") + sessionID;
}
} // namespace

InterruptedSessionRecovery::InterruptedSessionRecovery(Services services)
    : m_services(std::make_shared<Services>(std::move(services)))
{
}

bool InterruptedSessionRecovery::wasCleanStop(const SessionManifest &manifest)
{
    for (auto event = manifest.events.crbegin(); event != manifest.events.crend(); ++event) {
        if (event->type != ManifestEvent::EventType::sessionStop)
            continue;
        return event->details
            && event->details->value(QStringLiteral("was_clean_stop")) == QLatin1String("true");
    }
    return false;
}

QString InterruptedSessionRecovery::toastSubtitle(double seconds)
{
    const auto whole = qint64(std::trunc(seconds));
    return QStringLiteral("Length %1:%2 \u2014 in History")
        .arg(whole / 60)
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<void> InterruptedSessionRecovery::recoverInterruptedSession(QList<RecoveredSession> sessions)
{
    // The services stay alive for the whole recovery even if the manager goes.
    const std::shared_ptr<Services> services = m_services;
    if (sessions.isEmpty() || !services->allowsHistoryPersistence())
        co_return;
    if (!services->isStoreAvailable()) {
        services->reportStoreUnavailable(QStringLiteral("recover_interrupted_session"));
        co_return;
    }
    const RecoveredSession session = *std::max_element(
        sessions.cbegin(), sessions.cend(), [](const RecoveredSession &a, const RecoveredSession &b) {
            return a.manifest.createdAt < b.manifest.createdAt;
        });
    if (wasCleanStop(session.manifest))
        co_return;
    // NaN fails this test too, so it never reaches the toast.
    if (!(session.totalRecoveredDuration >= minimumDuration) || session.closedSegments.isEmpty())
        co_return;

    const std::optional<QString> previous = services->userDefaults->stringValue(surfacedSessionKey);
    TranscriptionStore::PendingAudio pending;
    pending.audioID = audioID(session.sessionID);
    pending.createdAt = session.manifest.createdAt;
    pending.duration = session.totalRecoveredDuration;
    pending.postProcessingMethod = recordLabel;
    QCoro::Task<TranscriptionStore::PendingAudioCreateResult> creating
        = services->createPendingAudio(pending);
    const auto result = co_await std::move(creating);
    if (result == TranscriptionStore::PendingAudioCreateResult::failed)
        co_return;
    if (previous && *previous != session.sessionID) {
        QCoro::Task<void> removing = services->removePendingAudioItem(audioID(*previous));
        co_await std::move(removing);
    }
    services->userDefaults->set(surfacedSessionKey, session.sessionID);
    QCoro::Task<bool> marking = services->markRecoverySurfaced(session.sessionID);
    if (!co_await std::move(marking))
        Logger::debug(QStringLiteral("Could not mark the recovered session as surfaced"), LogCategory::audio);
    const bool alreadyAnnounced = result == TranscriptionStore::PendingAudioCreateResult::alreadyPresent
        && previous == session.sessionID;
    if (!alreadyAnnounced && services->toasts) {
        services->toasts->enqueue(QStringLiteral("Recovered interrupted recording"),
            toastSubtitle(session.totalRecoveredDuration), toastDuration);
    }
    QCoro::Task<void> refreshing
        = services->fetchLatestItems(QStringLiteral("recover_interrupted_session_refresh"));
    co_await std::move(refreshing);
}

} // namespace murmelo
