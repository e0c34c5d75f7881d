// The two programs of the overlay's X11 tests, run on a private display.
//
//   target   a large window with a focused text field; prints "ready <window>", then
//            "press <x> <y>" for every button press it receives (global coordinates)
//            and answers "text" with "text <base64 of the field>".
//   overlay  the status overlay with a recording dictation; commands on standard input,
//            one answer line each:
//              show | hide          -> "shown" | "hidden"
//              info                 -> "info <panel window> <panel x y w h>
//                                       <interactive x y w h> <finish x y w h>
//                                       <recording hover 0|1>"
//              calls                -> "calls <comma-separated operations>"
//              begin-drag | end-drag -> "dragging <reset target window>" | "dropped"
//              screens              -> "screens <n>" then "screen <i> <available x y w h>
//                                       <panel window or 0> <panel x y w h> <visible 0|1>"
//                                       for each screen
//              all-screens          -> "all-screens"
//              pills                -> "pills <n>" then "pill <i> <pill x y w h> <drawn x y w h>"
//                                       for each screen with a panel (global coordinates;
//                                       drawn: everything the panel paints)

#include "../FakeStatusOverlayDictation.h"

#include "Platform/fakes/FakeUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "UI/Overlay/StatusOverlayController.h"
#include "UI/Overlay/StatusOverlayPanel.h"
#include "UI/Overlay/StatusOverlayView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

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

QByteArray rectText(const QRect &r)
{
    return QByteArray::number(r.x()) + ' ' + QByteArray::number(r.y()) + ' ' + QByteArray::number(r.width())
        + ' ' + QByteArray::number(r.height());
}

// Calls `handle` with every line that arrives on standard input; quits when it closes.
void readCommands(QApplication &app, std::function<void(const QByteArray &)> handle)
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, &app, [&app, handle, pending] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending->append(buffer, n);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QByteArray line = pending->left(end).trimmed();
            pending->remove(0, end + 1);
            if (!line.isEmpty())
                handle(line);
        }
    });
}

class PressRecorder : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && object->isWidgetType()
            && static_cast<QWidget *>(object)->isWindow()) {
            const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
            say("press " + QByteArray::number(qRound(global.x())) + ' '
                + QByteArray::number(qRound(global.y())));
        }
        return QObject::eventFilter(object, event);
    }
};

int runTarget(QApplication &app)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addStretch();
    PressRecorder recorder;
    app.installEventFilter(&recorder);
    // Large enough to lie under the overlay at the bottom of the screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(available.adjusted(20, 40, -20, -10));
    window.show();
    window.activateWindow();
    field->setFocus();
    readCommands(app, [field](const QByteArray &line) {
        if (line == "text")
            say("text " + field->text().toUtf8().toBase64());
    });
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&window, field, poll] {
        if (!window.isActiveWindow() || !field->hasFocus()) {
            window.activateWindow();
            field->setFocus();
            return;
        }
        poll->stop();
        say("ready " + QByteArray::number(window.winId()));
    });
    poll->start(20);
    return app.exec();
}

int runOverlay(QApplication &app)
{
    SettingsManager settings(std::make_shared<FakeUserDefaults>());
    settings.setShowRecordingOverlayOnAllScreens(false);
    settings.setUgcCreatorOverlayScaleEnabled(false);
    StatusOverlayController::Dependencies deps;
    deps.settings = &settings;
    StatusOverlayController controller(deps);
    FakeStatusOverlayDictation dictation;
    dictation.setState(TranscriptionState::Kind::recording);
    dictation.setRecording(true);
    dictation.setLevel(0.4);

    readCommands(app, [&](const QByteArray &line) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (line == "show") {
            controller.showRecordingIntent(&dictation);
            say("shown");
        } else if (line == "hide") {
            controller.hide();
            say("hidden");
        } else if (line == "info") {
            StatusOverlayPanel *panel = controller.panelFor(screen);
            StatusOverlayView *view = controller.viewFor(screen);
            if (!panel || !view) {
                say("info none");
                return;
            }
            const QRect interactive = panel->hostingView()->interactiveRect().translated(panel->pos());
            const QRectF finish = view->buttonRect(StatusOverlayView::Button::finish);
            const QRect finishGlobal
                = QRect(view->mapToGlobal(finish.topLeft().toPoint()), finish.size().toSize());
            const bool hover = view->displayState().recordingControlsVisible;
            say("info " + QByteArray::number(panel->winId()) + ' ' + rectText(panel->geometry()) + ' '
                + rectText(interactive) + ' ' + rectText(finishGlobal) + ' ' + (hover ? "1" : "0"));
        } else if (line == "calls") {
            say("calls " + dictation.calls.join(QLatin1Char(',')).toUtf8());
        } else if (line == "begin-drag") {
            controller.beginDrag(screen);
            auto *target = controller.resetTargetOverlay().panel();
            say("dragging " + QByteArray::number(target ? target->winId() : 0));
        } else if (line == "end-drag") {
            controller.endDrag(screen, {});
            say("dropped");
        } else if (line == "all-screens") {
            settings.setShowRecordingOverlayOnAllScreens(true);
            say("all-screens");
        } else if (line == "pills") {
            const QList<QScreen *> screens = QGuiApplication::screens();
            QList<QByteArray> lines;
            for (qsizetype i = 0; i < screens.size(); ++i) {
                StatusOverlayView *view = controller.viewFor(screens[i]);
                if (!view || view->drawnRects().isEmpty())
                    continue;
                const QPoint origin = view->mapToGlobal(QPoint(0, 0));
                // The first drawn rectangle is the pill with three pixels of shadow around it.
                const QRectF pill = view->drawnRects().first().adjusted(3, 3, -3, -3).translated(origin);
                QRectF drawn;
                for (const QRectF &r : view->drawnRects())
                    drawn |= r.translated(origin);
                lines << "pill " + QByteArray::number(i) + ' ' + rectText(pill.toAlignedRect()) + ' '
                        + rectText(drawn.toAlignedRect());
            }
            say("pills " + QByteArray::number(lines.size()));
            for (const QByteArray &l : lines)
                say(l);
        } else if (line == "screens") {
            const QList<QScreen *> screens = QGuiApplication::screens();
            say("screens " + QByteArray::number(screens.size()));
            for (qsizetype i = 0; i < screens.size(); ++i) {
                StatusOverlayPanel *panel = controller.panelFor(screens[i]);
                say("screen " + QByteArray::number(i) + ' ' + rectText(screens[i]->availableGeometry()) + ' '
                    + QByteArray::number(panel ? panel->winId() : 0) + ' '
                    + rectText(panel ? panel->geometry() : QRect()) + ' '
                    + (panel && panel->isVisible() ? "1" : "0"));
            }
        }
    });
    say("ready");
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("target"))
        return runTarget(app);
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("overlay"))
        return runOverlay(app);
    std::fputs("usage: murmelo-overlay-x11-child target|overlay\n", stderr);
    return 2;
}
