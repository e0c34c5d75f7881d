#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace murmelo {

// The frame every command-line route runs in: a watchdog that ends a hung route
// with status 1, a QCoreApplication (never a GUI application: routes build no user
// interface) and the route body. The process ends only through an explicit exit,
// made by the body or by the watchdog.
class RouteFrame {
public:
    using TaskBody = std::function<QCoro::Task<>()>;
    using DirectBody = std::function<void()>;

    // Starts the watchdog, starts the body as a task on the main thread once the event
    // loop runs, and parks the main thread in that loop.
    [[noreturn]] static void runAsTask(const QString &name, double limitSeconds, TaskBody body);
    // Starts the watchdog and runs the body on the main thread without an event loop.
    [[noreturn]] static void runDirectly(const QString &name, double limitSeconds, DirectBody body);

    // On its own thread, so that it fires even while the main thread is blocked: waits
    // the larger of one second and the limit, prints the time-out line and ends the
    // process with status 1. Nothing cancels it.
    static void startWatchdog(const QString &name, double limitSeconds);
    // "CLI <name> timed out after <N>s", N the limit truncated toward zero.
    static QString timeoutLine(const QString &name, double limitSeconds);
    static std::chrono::nanoseconds watchdogWait(double limitSeconds);

    // One line on standard output, flushed at once.
    static void printLine(const QString &line);
    // Flushes standard output and ends the process at once, from any thread: no static
    // destructors run while other threads still work.
    [[noreturn]] static void endProcess(int status);
};

} // namespace murmelo
