#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace murmelo {

struct SettingsState;

// Sees that the settings' writes reach the disk. A write changes only the store's
// memory; shortly after a burst of writes the store is synced and the result checked.
// The first failed sync is reported as "settings_verify_failed" and announced in
// `settingsSaveError`; while the failure lasts, the sync is retried after every write
// and on a slower timer, and the store keeps the changes in memory while the file on
// disk keeps its previous contents. The first sync that succeeds clears the notice, so
// a later failure is reported again. The application's end flushes what is pending.
class SettingsSaver : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds coalescingDelay {100};
    static constexpr std::chrono::seconds retryInterval {15};

    explicit SettingsSaver(SettingsState &state, QObject *parent = nullptr);

    // A write went to the store: sync once the burst is over.
    void scheduleSync();
    // Syncs now when a write is pending or the last sync failed; true when everything
    // written is on disk.
    bool flush();
    // The last sync before the settings object goes away: reports a failure, but
    // publishes nothing, since nobody is left to read it.
    void flushAtExit();
    bool isFailing() const { return m_failing; }

private:
    bool syncStore();
    void report() const;

    SettingsState &m_state;
    QTimer m_coalescing;
    QTimer m_retry;
    bool m_pending = false;
    bool m_failing = false;
};

} // namespace murmelo
