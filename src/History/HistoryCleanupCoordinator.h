#pragma once

#include <QThreadPool>

#include <atomic>
#include <functional>

namespace murmelo {

// Runs the disk clean-up of a history clear off the GUI thread, one pass at a
// time. A request made while a pass runs is remembered, and one more pass runs
// after it, so files archived meanwhile do not survive the clear.
class HistoryCleanupCoordinator {
public:
    using Pass = std::function<void()>;

    explicit HistoryCleanupCoordinator(Pass pass);
    // Waits for a running pass.
    ~HistoryCleanupCoordinator();
    HistoryCleanupCoordinator(const HistoryCleanupCoordinator &) = delete;
    HistoryCleanupCoordinator &operator=(const HistoryCleanupCoordinator &) = delete;

    void scheduleDiskCleanup();
    bool isRunning() const { return m_running.load(); }
    // Blocks until no pass runs or is due (tests, quit).
    void waitUntilIdle();

private:
    void runPasses();

    Pass m_pass;
    std::atomic<bool> m_running {false};
    std::atomic<bool> m_requestedAgain {false};
    QThreadPool m_pool;
};

} // namespace murmelo
