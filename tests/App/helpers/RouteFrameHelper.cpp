// Runs the command-line route frame with a body and a limit chosen by the test that
// starts it, so the watchdog can be seen firing within seconds.
//
//   murmelo-route-frame-helper <mode> <route-name> <limit-seconds>
//   murmelo-route-frame-helper hold-instance
#include "App/RouteFrame.h"
#include "Platform/linux/LocalSocketSingleInstance.h"
#include "Services/Analytics/ErrorReporting/FoundationSinks.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> hangForever()
{
    co_await QCoro::sleepFor(24h);
}

QCoro::Task<> blockMainThread()
{
    std::this_thread::sleep_for(1h);
    co_return;
}

QCoro::Task<> finishAfterAWhile()
{
    RouteFrame::printLine(QStringLiteral("route-started"));
    co_await QCoro::sleepFor(100ms);
    RouteFrame::printLine(QStringLiteral("route-finished"));
    RouteFrame::endProcess(0);
}

QCoro::Task<> returnWithoutExit()
{
    co_return;
}

int holdInstance(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    LocalSocketSingleInstance instance;
    std::puts(instance.claim().has_value() ? "claimed" : "not-claimed");
    std::fflush(stdout);
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    murmelo::FoundationSinks::install();
    if (argc == 2 && QByteArray(argv[1]) == "hold-instance")
        return holdInstance(argc, argv);
    if (argc != 4)
        return 64;
    const QByteArray mode = argv[1];
    const QString name = QString::fromUtf8(argv[2]);
    const double limit = QByteArray(argv[3]).toDouble();

    if (mode == "task-hangs")
        RouteFrame::runAsTask(name, limit, hangForever);
    if (mode == "task-blocks-main-thread")
        RouteFrame::runAsTask(name, limit, blockMainThread);
    if (mode == "task-finishes")
        RouteFrame::runAsTask(name, limit, finishAfterAWhile);
    if (mode == "task-returns")
        RouteFrame::runAsTask(name, limit, returnWithoutExit);
    if (mode == "direct-hangs")
        RouteFrame::runDirectly(name, limit, [] { std::this_thread::sleep_for(1h); });
    return 64;
}
