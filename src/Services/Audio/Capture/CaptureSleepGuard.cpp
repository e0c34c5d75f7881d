#include "Services/Audio/Capture/CaptureSleepGuard.h"

#include "Platform/SystemSleepMonitor.h"
#include "Services/Audio/Capture/CaptureCoordinator.h"
#include "Support/Logger.h"

namespace murmelo {

CaptureSleepGuard::CaptureSleepGuard(
    CaptureCoordinator &coordinator, SystemSleepMonitor &monitor, QObject *parent)
    : QObject(parent)
    , m_coordinator(&coordinator)
    , m_monitor(&monitor)
{
    connect(&coordinator, &CaptureCoordinator::stateChanged, this, &CaptureSleepGuard::updateDelay);
    connect(&monitor, &SystemSleepMonitor::willSleep, this, &CaptureSleepGuard::onWillSleep);
    connect(&monitor, &SystemSleepMonitor::didWake, this, &CaptureSleepGuard::onDidWake);
    connect(&monitor, &SystemSleepMonitor::sleepDelayRefused, this, [](const QString &reason) {
        Logger::warning(QStringLiteral("System sleep delay refused: %1").arg(reason), LogCategory::audio);
    });
    updateDelay();
}

CaptureSleepGuard::~CaptureSleepGuard()
{
    if (m_monitor)
        m_monitor->releaseSleepDelay();
}

void CaptureSleepGuard::updateDelay()
{
    if (!m_coordinator || !m_monitor)
        return;
    const CaptureState::Kind kind = m_coordinator->state().kind;
    const bool records = kind == CaptureState::Kind::starting || kind == CaptureState::Kind::recording
        || kind == CaptureState::Kind::pausing;
    if (records && !m_sleeping)
        m_monitor->holdSleepDelay();
    else
        m_monitor->releaseSleepDelay();
}

void CaptureSleepGuard::onWillSleep()
{
    QCoro::Task<void> handling = [](QPointer<CaptureSleepGuard> self) -> QCoro::Task<void> {
        auto pause = self->m_coordinator->handleWillSleep();
        co_await std::move(pause);
        if (!self)
            co_return;
        self->m_sleeping = true;
        self->updateDelay();
    }(this);
    Q_UNUSED(handling);
}

void CaptureSleepGuard::onDidWake()
{
    m_sleeping = false;
    QCoro::Task<void> handling = [](QPointer<CaptureSleepGuard> self) -> QCoro::Task<void> {
        auto wake = self->m_coordinator->handleDidWake();
        co_await std::move(wake);
        if (self)
            self->updateDelay();
    }(this);
    Q_UNUSED(handling);
}

} // namespace murmelo
