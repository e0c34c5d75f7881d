#pragma once

#include "History/TranscriptionStore.h"
#include "Services/Audio/Capture/RecoveredSession.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace murmelo {

class ToastPresenter;
class UserDefaults;

// Turns the newest interrupted capture session into a pending history entry once,
// tells the user with a toast, and remembers the session so it is not announced
// twice. The user-defaults key holds the id of the session last surfaced.
class InterruptedSessionRecovery {
public:
    static inline const QString surfacedSessionKey
        = QStringLiteral("Murmelo_RecoveredInterruptedSessionID_v1");

    // What the recovery uses of the history, the session store and the toasts. Each
    // awaited operation does its file or database work off the GUI thread.
    struct Services {
        std::function<bool()> allowsHistoryPersistence;
        std::function<bool()> isStoreAvailable;
        std::function<void(QString operation)> reportStoreUnavailable;
        std::function<QCoro::Task<TranscriptionStore::PendingAudioCreateResult>(
            TranscriptionStore::PendingAudio)>
            createPendingAudio;
        std::function<QCoro::Task<void>(QString audioID)> removePendingAudioItem;
        std::function<QCoro::Task<bool>(QString sessionID)> markRecoverySurfaced;
        std::function<QCoro::Task<void>(QString operation)> fetchLatestItems;
        std::shared_ptr<UserDefaults> userDefaults;
        std::shared_ptr<ToastPresenter> toasts;
    };

    explicit InterruptedSessionRecovery(Services services);

    QCoro::Task<void> recoverInterruptedSession(QList<RecoveredSession> sessions);

    // "Length m:ss — in History" for the whole seconds of `seconds`.
    static QString toastSubtitle(double seconds);
    // The last sessionStop event says the session was stopped normally.
    static bool wasCleanStop(const SessionManifest &manifest);

private:
    std::shared_ptr<Services> m_services;
};

} // namespace murmelo
