#include "Settings/SettingsSaver.h"

#include "Settings/SettingsAssignment.h"
#include "Settings/SettingsCodedValues.h"
#include "Support/Logger.h"

#include <QCoreApplication>

namespace murmelo {

SettingsSaver::SettingsSaver(SettingsState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    m_coalescing.setSingleShot(true);
    m_coalescing.setInterval(coalescingDelay);
    connect(&m_coalescing, &QTimer::timeout, this, &SettingsSaver::flush);
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryInterval);
    connect(&m_retry, &QTimer::timeout, this, &SettingsSaver::flush);
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SettingsSaver::flush);
}

void SettingsSaver::scheduleSync()
{
    m_pending = true;
    // Started only when idle, so a steady stream of writes is still synced every
    // interval instead of being put off for as long as it lasts.
    if (!m_coalescing.isActive())
        m_coalescing.start();
}

bool SettingsSaver::flush()
{
    m_coalescing.stop();
    if (!m_pending && !m_failing)
        return true;
    const bool wasFailing = m_failing;
    const bool saved = syncStore();
    if (saved) {
        m_retry.stop();
        if (wasFailing) {
            Logger::info(QStringLiteral("Settings are saved again"), LogCategory::settings);
            assignSetting<SettingId::settingsSaveError>(m_state, std::nullopt);
        }
        return true;
    }
    m_retry.start();
    if (!wasFailing)
        SettingsCodedValues::publishNotice(m_state, SettingsCodedValues::Notice::settingsNotSaved);
    return false;
}

void SettingsSaver::flushAtExit()
{
    m_coalescing.stop();
    m_retry.stop();
    if (m_pending || m_failing)
        syncStore();
}

bool SettingsSaver::syncStore()
{
    m_pending = false;
    const bool saved = m_state.persistence.store().userDefaults().sync();
    if (!saved && !m_failing)
        report();
    m_failing = !saved;
    return saved;
}

void SettingsSaver::report() const
{
    SettingsFailure failure;
    failure.code = QStringLiteral("settings_verify_failed");
    failure.message = QStringLiteral("Settings verification failed");
    failure.operation = QStringLiteral("verify_settings");
    failure.retryable = true;
    failure.underlyingError = UnderlyingError {QStringLiteral("SettingsStorage"), 0,
        QStringLiteral("The settings could not be written to disk; the previous file is kept.")};
    failure.properties.insert(QStringLiteral("stage"), QStringLiteral("sync"));
    failure.function = "synchronize()";
    m_state.persistence.reportSettingsFailure(failure);
}

} // namespace murmelo
