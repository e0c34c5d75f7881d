#include "History/HistoryCleanupCoordinator.h"

#include <QThread>

namespace murmelo {

HistoryCleanupCoordinator::HistoryCleanupCoordinator(Pass pass)
    : m_pass(std::move(pass))
{
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

HistoryCleanupCoordinator::~HistoryCleanupCoordinator()
{
    m_pool.waitForDone();
}

void HistoryCleanupCoordinator::scheduleDiskCleanup()
{
    // The request is noted before looking at the running flag, so a pass that is
    // just ending sees it and runs once more.
    m_requestedAgain.store(true);
    if (m_running.exchange(true))
        return;
    m_pool.start([this] { runPasses(); });
}

void HistoryCleanupCoordinator::runPasses()
{
    for (;;) {
        m_requestedAgain.store(false);
        m_pass();
        m_running.store(false);
        if (!m_requestedAgain.load() || m_running.exchange(true))
            return;
    }
}

void HistoryCleanupCoordinator::waitUntilIdle()
{
    m_pool.waitForDone();
}

} // namespace murmelo
