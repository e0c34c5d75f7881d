#include "Services/Updates/UpdaterService.h"

#include "Services/Updates/RelaunchBlockedState.h"
#include "Support/Logger.h"

namespace murmelo {

UpdaterService::UpdaterService(bool startAutomatically, double deferredInstallIdleDelaySeconds, QObject *parent)
    : QObject(parent), m_startAutomatically(startAutomatically),
      m_deferredInstallIdleDelaySeconds(deferredInstallIdleDelaySeconds)
{
    recomputeCanCheck();
}

void UpdaterService::bindRelaunchBlockedState(RelaunchBlockedState *state)
{
    disconnect(m_binding);
    m_binding = connect(state, &RelaunchBlockedState::valueChanged, this, &UpdaterService::setRelaunchBlocked,
                        Qt::QueuedConnection);
    setRelaunchBlocked(state->value());
}

void UpdaterService::setRelaunchBlocked(bool blocked)
{
    if (blocked == m_relaunchBlocked)
        return;
    m_relaunchBlocked = blocked;
    recomputeCanCheck();
    if (!blocked && m_manualCheckDeferred) {
        m_manualCheckDeferred = false;
        Logger::info(QStringLiteral("Running the update check deferred while relaunch was blocked"),
                     LogCategory::app);
        checkForUpdates();
    }
}

void UpdaterService::checkForUpdates()
{
    if (m_relaunchBlocked) {
        m_manualCheckDeferred = true;
        return;
    }
    if (!m_updaterAvailable) {
        Logger::info(QStringLiteral("Update check skipped: no update feed in this build"), LogCategory::app);
        return;
    }
}

void UpdaterService::recomputeCanCheck()
{
    const bool canCheck = m_updaterAvailable && !m_relaunchBlocked && !m_checkInProgress;
    if (canCheck != m_canCheckForUpdates.value())
        m_canCheckForUpdates = canCheck;
}

} // namespace murmelo
