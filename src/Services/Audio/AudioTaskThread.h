#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

namespace murmelo {

// The thread on which the input graph's background tasks (the drain task and the
// silence watchdog) run their coroutines. One for the process; it outlives every
// graph, so a task that ends after its graph is gone still has a home.
class AudioTaskThread {
public:
    // Starts `task` on the thread. The coroutine owns its state; nothing waits for it.
    static void start(std::function<QCoro::Task<void>()> task);
    // An object living on the thread (for timers and queued calls).
    static QObject *context();
    static bool isCurrentThread();
};

// Runs `work` on the application's main thread and resumes, on the caller's own
// thread, once it has returned. Runs `work` at once when there is no application.
QCoro::Task<void> runOnMainThread(std::function<void()> work);
// Awaits `task` and resumes on the thread that awaited it, whichever thread the
// task ended on.
QCoro::Task<void> awaitHere(QCoro::Task<void> task);
// Queues `work` for the main thread without waiting.
void postToMainThread(std::function<void()> work);

} // namespace murmelo
