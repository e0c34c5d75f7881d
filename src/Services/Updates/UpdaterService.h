#pragma once

#include <QObject>
#include <QProperty>

namespace murmelo {

class RelaunchBlockedState;

// The software-update service. Until the update feed exists it never offers a
// check; it already follows whether relaunching is blocked, and defers a user's
// check while it is.
class UpdaterService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged BINDABLE
                   bindableCanCheckForUpdates)
public:
    UpdaterService(bool startAutomatically, double deferredInstallIdleDelaySeconds, QObject *parent = nullptr);

    bool startAutomatically() const { return m_startAutomatically; }
    double deferredInstallIdleDelaySeconds() const { return m_deferredInstallIdleDelaySeconds; }

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    QBindable<bool> bindableCanCheckForUpdates() { return &m_canCheckForUpdates; }
    bool isRelaunchBlocked() const { return m_relaunchBlocked; }
    bool isUpdaterAvailable() const { return m_updaterAvailable; }
    bool hasDeferredManualCheck() const { return m_manualCheckDeferred; }

    // Follows the signal from now on (repeats dropped); an earlier binding ends.
    void bindRelaunchBlockedState(RelaunchBlockedState *state);

    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged();

private:
    void setRelaunchBlocked(bool blocked);
    void recomputeCanCheck();

    bool m_startAutomatically;
    double m_deferredInstallIdleDelaySeconds;
    bool m_updaterAvailable = false;
    bool m_relaunchBlocked = false;
    bool m_checkInProgress = false;
    bool m_manualCheckDeferred = false;
    QMetaObject::Connection m_binding;
    Q_OBJECT_BINDABLE_PROPERTY(UpdaterService, bool, m_canCheckForUpdates, &UpdaterService::canCheckForUpdatesChanged)
};

} // namespace murmelo
