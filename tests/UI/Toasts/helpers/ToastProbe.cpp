// Shows a toast, the recording error popup or the main window on the display it is given and prints
// "ready <window id> <x> <y> <width> <height>" once the window is on screen; ends when
// its standard input closes. Given a file name, it saves a picture of the window there
// and ends instead. The focus tests start it next to a window of their own.
#include "Platform/WindowStateHints.h"
#include "UI/MainWindow/MainNavigation.h"
#include "UI/MainWindow/MainWindowView.h"
#include "UI/Toasts/ClipboardToastController.h"
#include "UI/Toasts/RecordingErrorPopupController.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/MainWindowController.h"
#include "UI/Windows/WindowControllerScaffolding.h"
#include "UI/Windows/WindowID.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

using namespace murmelo;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QWidget *window = nullptr;
    if (what == QLatin1String("toast")) {
        ClipboardToastController::shared().enqueue(
            QStringLiteral("Copied to clipboard"), QStringLiteral("Paste with Ctrl+V"), 3600);
        window = ClipboardToastController::shared().window();
    } else if (what == QLatin1String("popup")) {
        RecordingErrorPopupController::shared().present(
            {QStringLiteral("Recording failed"), QStringLiteral("The microphone stopped responding."),
                QStringLiteral("MIC_LOST"), QStringLiteral("probe"), QStringLiteral("Open Settings")});
        window = RecordingErrorPopupController::shared().window();
    } else if (what == QLatin1String("main")) {
        auto *navigation = new MainNavigation(&app);
        window = WindowControllerScaffolding::makeHostedWindow(WindowID::main, QStringLiteral("Murmelo"),
            QRect(QPoint(0, 0), MainWindowController::contentSize),
            [navigation] { return new MainWindowView(navigation, [](const QString &) {}); });
        window->resize(MainWindowController::contentSize);
        window->show();
    } else if (what == QLatin1String("hints")) {
        // A plain window asking, before it is mapped, to skip the taskbar and stay on every
        // desktop; "clear" on standard input withdraws the taskbar request while it is mapped.
        window = new QWidget;
        window->resize(200, 120);
        window->winId();
        WindowStateHints::current().set(window->windowHandle(), WindowStateHint::skipTaskbar, true);
        WindowStateHints::current().set(window->windowHandle(), WindowStateHint::sticky, true);
        window->show();
    } else {
        std::fprintf(stderr, "usage: murmelo-toast-probe toast|popup|main|hints [picture.png]\n");
        return 2;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            app.quit();
        else if (QByteArray(buffer, int(got)).startsWith("clear"))
            WindowStateHints::current().set(window->windowHandle(), WindowStateHint::skipTaskbar, false);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        poll.stop();
        // A picture of the window as drawn, for looking at the design.
        if (argc > 2) {
            if (!window->grab().save(QString::fromLocal8Bit(argv[2])))
                std::fprintf(stderr, "cannot save %s\n", argv[2]);
            app.quit();
            return;
        }
        const QRect frame = window->geometry();
        std::printf("ready %llu %d %d %d %d\n", static_cast<unsigned long long>(window->winId()), frame.x(),
            frame.y(), frame.width(), frame.height());
        std::fflush(stdout);
    });
    poll.start(10);
    return app.exec();
}
