#include "App/RouteFrame.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace murmelo {

namespace {

// Routes take everything they need from their payload; the application object only
// needs a program name.
QCoreApplication &routeApplication()
{
    static int argc = 1;
    static char programName[] = "murmelo";
    static char *argv[] = {programName, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

void writeLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

QString RouteFrame::timeoutLine(const QString &name, double limitSeconds)
{
    const double truncated = std::isfinite(limitSeconds) ? std::trunc(limitSeconds) : 0.0;
    return QStringLiteral("CLI %1 timed out after %2s")
        .arg(name, QString::number(static_cast<long long>(truncated)));
}

std::chrono::nanoseconds RouteFrame::watchdogWait(double limitSeconds)
{
    constexpr double minimumSeconds = 1.0;
    // A year is far beyond any route; it also keeps a huge or infinite limit representable.
    constexpr double maximumSeconds = 365.0 * 24 * 3600;
    const double seconds = std::isnan(limitSeconds)
        ? minimumSeconds
        : std::clamp(limitSeconds, minimumSeconds, maximumSeconds);
    return std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
}

void RouteFrame::startWatchdog(const QString &name, double limitSeconds)
{
    const QByteArray line = timeoutLine(name, limitSeconds).toUtf8();
    const auto wait = watchdogWait(limitSeconds);
    std::thread([line, wait] {
        std::this_thread::sleep_for(wait);
        writeLine(line);
        endProcess(1);
    }).detach();
}

void RouteFrame::runAsTask(const QString &name, double limitSeconds, TaskBody body)
{
    startWatchdog(name, limitSeconds);
    QCoreApplication &application = routeApplication();
    // Kept alive here for as long as the process runs: the task may refer to the body's state.
    const auto keptBody = std::make_shared<TaskBody>(std::move(body));
    QTimer::singleShot(0, &application, [keptBody] { (*keptBody)(); });
    application.exec();
    // Only a quit made by someone else leaves the loop; without the route's own status
    // this is a failure, never a success.
    endProcess(1);
}

void RouteFrame::runDirectly(const QString &name, double limitSeconds, DirectBody body)
{
    startWatchdog(name, limitSeconds);
    routeApplication();
    body();
    endProcess(1);
}

void RouteFrame::printLine(const QString &line)
{
    writeLine(line.toUtf8());
}

void RouteFrame::endProcess(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace murmelo
