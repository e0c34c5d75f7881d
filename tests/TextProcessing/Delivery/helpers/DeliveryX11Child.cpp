// The two programs of the X11 delivery tests, run on a private display.
//
//   target [--class NAME]   a window with a text field that reports its key events;
//                           commands on standard input: "state", "clipboard",
//                           "copy <base64>"; answers one line each.
//   paster --text <base64> [--auto-send] [--move-focus-to WINDOW]
//                           pastes the text with the real clipboard manager, prints
//                           "pasted <result> <milliseconds to the keystroke>", moves
//                           the focus when asked, prints "settled" after the
//                           restore, and serves the clipboard until standard input
//                           closes.

#include "Platform/linux/QtClipboardPasteboard.h"
#include "Platform/linux/X11PermissionHelper.h"
#include "Platform/linux/XTestKeystrokePoster.h"
#include "Support/ActiveAppDetector.h"
#include "TextProcessing/Delivery/ClipboardManager.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib's event names shadow Qt's.
#undef KeyPress
#undef KeyRelease

#include <cstdio>
#include <unistd.h>

using namespace murmelo;

namespace {

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString argument(const QStringList &arguments, const QString &name)
{
    const qsizetype index = arguments.indexOf(name);
    return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1] : QString();
}

void setWindowClass(quint64 window, const QByteArray &name)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    QByteArray value = name + '\0' + name + '\0';
    XChangeProperty(display, Window(window), XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
        reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
    XSync(display, False);
    XCloseDisplay(display);
}

class KeyRecorder : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            say("key " + QByteArray::number(key->key()) + ' ' + QByteArray::number(int(key->modifiers())));
        }
        return QObject::eventFilter(object, event);
    }
};

int runTarget(QApplication &app, const QStringList &arguments)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    KeyRecorder recorder;
    field->installEventFilter(&recorder);
    QObject::connect(field, &QLineEdit::returnPressed, [] { say("return"); });
    window.resize(400, 100);
    window.show();
    const QString windowClass = argument(arguments, QStringLiteral("--class"));
    if (!windowClass.isEmpty())
        setWindowClass(window.winId(), windowClass.toLatin1());
    QWidget other;
    other.resize(200, 100);
    other.move(500, 400);
    other.show();
    window.activateWindow();
    window.raise();
    field->setFocus();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QByteArray &line : QByteArray(buffer, n).split('\n')) {
            if (line == "state")
                say("state " + field->text().toUtf8().toBase64() + ' '
                    + (window.isActiveWindow() && field->hasFocus() ? "1" : "0"));
            else if (line == "clipboard")
                say("clipboard " + QGuiApplication::clipboard()->text().toUtf8().toBase64());
            else if (line.startsWith("copy ")) {
                QGuiApplication::clipboard()->setText(QString::fromUtf8(QByteArray::fromBase64(line.mid(5))));
                say("copied");
            }
        }
    });
    // Ready once the window holds the focus.
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (!window.isActiveWindow()) {
            window.activateWindow();
            return;
        }
        poll->stop();
        say("ready " + QByteArray::number(window.winId()) + ' ' + QByteArray::number(other.winId()));
    });
    poll->start(20);
    return app.exec();
}

struct PasteRun {
    QApplication *app;
    ClipboardManager *manager;
    QString text;
    quint64 moveFocusTo;
    QElapsedTimer *sincePaste;
    qint64 *keystrokeAt;
};

// A named coroutine: a coroutine lambda would lose its captures at the first suspension.
QCoro::Task<> pasteOnce(PasteRun &run)
{
    const ClipboardManager::PreCapturedPasteContext context = co_await run.manager->capturePasteContext();
    run.sincePaste->start();
    QCoro::Task<ClipboardManager::PasteResult> pasting
        = run.manager->copyAndPaste(run.text, ClipboardManager::PasteContext::transcription, context, true);
    const ClipboardManager::PasteResult result = co_await std::move(pasting);
    if (run.moveFocusTo != 0) {
        Display *x = XOpenDisplay(nullptr);
        XSetInputFocus(x, Window(run.moveFocusTo), RevertToParent, CurrentTime);
        XSync(x, False);
        XCloseDisplay(x);
    }
    const double milliseconds = *run.keystrokeAt < 0 ? -1 : *run.keystrokeAt / 1e6;
    say("pasted " + QByteArray::number(int(result.kind)) + ' ' + QByteArray::number(milliseconds, 'f', 3));
    QTimer::singleShot(
        ClipboardManager::restoreDelay + std::chrono::milliseconds(300), run.app, [] { say("settled"); });
}

int runPaster(QApplication &app, const QStringList &arguments)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::optional<QString> display = X11PermissionHelper::sessionDisplay(environment);
    auto keystrokes = std::make_shared<XTestKeystrokePoster>(display);
    QElapsedTimer sincePaste;
    qint64 keystrokeAt = -1;
    keystrokes->setPostObserver([&](const KeystrokePoster::PostedEvent &) {
        if (keystrokeAt < 0 && sincePaste.isValid())
            keystrokeAt = sincePaste.nsecsElapsed();
    });
    ClipboardManager manager(ClipboardManager::Dependencies {std::make_shared<QtClipboardPasteboard>(display),
        keystrokes, std::make_shared<X11PermissionHelper>(display, nullptr),
        [] { return ActiveAppDetector::shared().detectActiveApp(); }, nullptr, nullptr, nullptr, nullptr});
    manager.setAutoSendAfterPaste(arguments.contains(QStringLiteral("--auto-send")));
    const QString text
        = QString::fromUtf8(QByteArray::fromBase64(argument(arguments, QStringLiteral("--text")).toLatin1()));
    const quint64 moveFocusTo = argument(arguments, QStringLiteral("--move-focus-to")).toULongLong();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    PasteRun run {&app, &manager, text, moveFocusTo, &sincePaste, &keystrokeAt};
    QTimer::singleShot(0, &app, [&run] { pasteOnce(run); });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("target"))
        return runTarget(app, arguments);
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("paster"))
        return runPaster(app, arguments);
    std::fputs("usage: murmelo-delivery-x11-child target|paster …\n", stderr);
    return 2;
}
