#pragma once

#include "History/MeetingNotesJobState.h"
#include "History/PendingAudioSnapshotEntry.h"
#include "History/TranscriptionHistoryEnvironment.h"
#include "History/TranscriptionHistoryItem.h"
#include "History/TranscriptionStore.h"
#include "Settings/PublishedSetting.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <limits>
#include <memory>
#include <optional>

namespace murmelo {

class HistoryCleanupCoordinator;
class MeetingNotesJobs;

// The one owner of the history list that screens and dictation services share.
// Lives on the GUI thread. It reads and writes the history only through the
// store, refetching the newest page after each write so the list shows what is
// stored. Privacy mode refuses writes; an unavailable store is reported once per
// operation; fetches that are not forced wait while the application is inactive
// and one refetch follows the next activation.
class TranscriptionHistoryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QList<murmelo::TranscriptionHistoryItem> items READ items NOTIFY itemsChanged BINDABLE bindableItems)
    Q_PROPERTY(bool hasMoreItems READ hasMoreItems NOTIFY hasMoreItemsChanged BINDABLE bindableHasMoreItems)
    Q_PROPERTY(
        bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged BINDABLE bindableIsLoadingMore)

public:
    static constexpr int pageSize = 50;
    static constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
    static inline const QString historyKey = QStringLiteral("MurmeloTranscriptionHistory");
    static inline const QString redundantPendingCleanupFlagKey
        = QStringLiteral("MurmeloSwiftDataRedundantPendingCleanupV1");

    // The values of one finished dictation.
    struct Dictation {
        QString text;
        std::optional<QString> audioFileID;
        std::optional<double> audioDuration;
        double duration = 0;
        QDateTime timestamp;
        TranscriptionOrigin origin = TranscriptionOrigin::recording;
        std::optional<QString> postProcessingMethod;
        std::optional<QString> rawTranscriptText;
        std::optional<QString> cleanedText;
        std::optional<QString> llmProcessedText;
        std::optional<QString> speakerLabeledTranscriptText;
        std::optional<TranscriptionTargetDecision> targetDecision;
    };

    explicit TranscriptionHistoryManager(
        TranscriptionHistoryEnvironment environment, QObject *parent = nullptr);
    ~TranscriptionHistoryManager() override;

    // Published state.
    QList<TranscriptionHistoryItem> items() const { return m_items.value(); }
    QBindable<QList<TranscriptionHistoryItem>> bindableItems() { return &m_items; }
    bool hasMoreItems() const { return m_hasMoreItems.value(); }
    QBindable<bool> bindableHasMoreItems() { return &m_hasMoreItems; }
    bool isLoadingMore() const { return m_isLoadingMore.value(); }
    QBindable<bool> bindableIsLoadingMore() { return &m_isLoadingMore; }
    QHash<QUuid, MeetingNotesJobState> meetingNotesJobs() const { return m_meetingNotesJobs; }
    const QList<PendingAudioSnapshotEntry> &pendingAudioSnapshot() const { return m_pendingAudioSnapshot; }

    // Limits and gates.
    qint64 retentionLimit() const;
    int fetchLimit() const;
    bool isHistoryEnabled() const;
    bool isStoreAvailable() const;
    bool isApplicationActive() const;
    void reportStoreUnavailable(const QString &operation);
    bool shouldDeferFetch(const QString &operation);
    bool needsRefreshOnActivation() const { return m_needsRefreshOnActivation; }

    // Fetching.
    bool reloadIfPossible(const QString &operation, bool force);
    bool reload(const QString &operation) { return reloadIfPossible(operation, true); }
    QCoro::Task<bool> fetchLatestItems(QString operation, bool force = false);
    void refreshItems();
    void loadHistorySnapshot();
    void saveHistorySnapshot();
    void loadMore();
    // Called when the application becomes active.
    void handleApplicationBecameActive();

    // Bookmarks of files the user chose.
    QCoro::Task<void> storeOriginalFileBookmark(
        QByteArray bookmark, QString fileIdentifier, TranscriptionOrigin origin, double duration);
    QCoro::Task<std::optional<QString>> originalAudioURL(QString fileIdentifier);

    // Writes.
    void copyItemText(const QString &text, const TranscriptionHistoryItem &item);
    void addItem(Dictation dictation);
    QCoro::Task<bool> completePendingAudio(QString audioFileID, Dictation dictation);
    QCoro::Task<bool> addPendingAudio(QString audioFileID, QDateTime timestamp,
        std::optional<QString> rawTranscriptText, std::optional<QString> cleanedText, double duration,
        bool refresh);
    void setPendingAudioError(const QString &audioFileID, const std::optional<QString> &message);
    void removePendingAudioItem(const QString &audioFileID);
    void clearAudioReference(const QString &audioFileID);

    // Clearing and deleting.
    void clearHistory();
    void deleteItem(const TranscriptionHistoryItem &item);
    void handlePrivacyModeChange(bool enabled);
    // Blocks until the disk clean-up of earlier clears has finished (tests, quit).
    void waitForDiskCleanup();

    // Meeting notes.
    void generateMeetingNotes(const TranscriptionHistoryItem &item);
    void cancelMeetingNotesGeneration(const QUuid &id);
    void cancelAllMeetingNotesJobs();
    bool isMeetingNotesJobActive(const QUuid &id) const;
    static QString meetingNotesInputText(const TranscriptionHistoryItem &item);

Q_SIGNALS:
    void itemsChanged();
    void hasMoreItemsChanged();
    void isLoadingMoreChanged();
    void meetingNotesJobsChanged();

private:
    friend class MeetingNotesJobs;

    void setItems(QList<TranscriptionHistoryItem> items);
    void applyItems(QList<TranscriptionHistoryItem> items, bool hasMore);
    static QList<TranscriptionHistoryItem> sortedByNewest(QList<TranscriptionHistoryItem> items);
    void rebuildPendingAudioSnapshot();
    void deferFetchUntilActive(const QString &operation);
    void purgeRedundantPendingIfNeeded();
    void recordEvent(const QString &name, const DiagnosticsFields &fields) const;
    void setMeetingNotesJob(const QUuid &id, const std::optional<MeetingNotesJobState> &state);
    QSet<QString> protectedSessionFolders() const;

    TranscriptionHistoryEnvironment m_environment;
    TranscriptionStore &m_store;
    Q_OBJECT_BINDABLE_PROPERTY(TranscriptionHistoryManager, QList<TranscriptionHistoryItem>, m_items,
        &TranscriptionHistoryManager::itemsChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TranscriptionHistoryManager, bool, m_hasMoreItems, true,
        &TranscriptionHistoryManager::hasMoreItemsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TranscriptionHistoryManager, bool, m_isLoadingMore,
        &TranscriptionHistoryManager::isLoadingMoreChanged)
    QHash<QUuid, MeetingNotesJobState> m_meetingNotesJobs;
    QList<PendingAudioSnapshotEntry> m_pendingAudioSnapshot;
    QSet<QString> m_storeUnavailableOperations;
    QSet<QString> m_deferredFetchOperations;
    bool m_needsRefreshOnActivation = false;
    // Where the next page of loadMore() starts; none before a first page.
    std::optional<HistoryPageKey> m_nextPageKey;
    // Tells a late page from one fetched before the list was replaced.
    quint64 m_listGeneration = 0;
    quint64 m_clearGeneration = 0;
    std::optional<PublishedSetting<bool>::Subscription> m_privacySubscription;
    std::unique_ptr<MeetingNotesJobs> m_meetingNotes;
    std::unique_ptr<HistoryCleanupCoordinator> m_cleanup;
};

} // namespace murmelo
