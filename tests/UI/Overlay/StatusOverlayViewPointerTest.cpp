// The overlay view's hover timing on a hand-driven clock, and drags made of real mouse
// events on the widget.

#include "FakeStatusOverlayDictation.h"

#include "Platform/fakes/FakeUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "UI/Overlay/StatusOverlayController.h"
#include "UI/Overlay/StatusOverlayPanel.h"
#include "UI/Overlay/StatusOverlayView.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace murmelo;
using Button = StatusOverlayView::Button;

namespace {

class StatusOverlayViewPointerTest : public ::testing::Test {
protected:
    StatusOverlayViewPointerTest()
        : settings(std::make_shared<FakeUserDefaults>())
    {
        settings.setShowRecordingOverlayOnAllScreens(false);
        settings.setUgcCreatorOverlayScaleEnabled(false);
        StatusOverlayController::Dependencies deps;
        deps.settings = &settings;
        deps.pointerLocation = [this] { return pointer; };
        controller = std::make_unique<StatusOverlayController>(deps);
        controller->show(&dictation);
        QCoreApplication::processEvents();
        view = controller->viewFor(screen());
        view->setStepClock(&clock);
    }
    ~StatusOverlayViewPointerTest() override { view->setStepClock(nullptr); }

    QScreen *screen() const { return QGuiApplication::primaryScreen(); }
    QPoint centreOf(const QRectF &r) const { return r.center().toPoint(); }
    // Moves the pointer to a point of the view, as the window system would.
    void moveTo(const QPoint &local, Qt::MouseButtons held = Qt::NoButton)
    {
        moveToGlobal(view->mapToGlobal(local), held);
    }
    // The same for a point of the screen: the view's position follows the panel's moves.
    void moveToGlobal(const QPoint &global, Qt::MouseButtons held = Qt::NoButton)
    {
        pointer = global;
        const QPoint local = view->mapFromGlobal(global);
        QMouseEvent move(
            QEvent::MouseMove, QPointF(local), QPointF(pointer), Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
    }
    // A point on the collapsed bar that lies both in the panel's interactive region and in
    // the view's hover zone (the two overlap only in a strip above the bar's bottom edge).
    void hoverIdle()
    {
        const QPoint point(87, 44);
        ASSERT_TRUE(controller->panelFor(screen())->hostingView()->interactiveRect().contains(
            view->mapTo(view->parentWidget(), point)));
        moveTo(point);
    }

    SettingsManager settings;
    QPoint pointer {0, 0};
    FakeStatusOverlayDictation dictation;
    std::unique_ptr<StatusOverlayController> controller;
    StatusOverlayView *view = nullptr;
    StatusOverlayStepClock clock;
};

TEST_F(StatusOverlayViewPointerTest, IdleMenuIconsHide140MillisecondsAfterThePointerLeaves)
{
    ASSERT_TRUE(view->isCollapsedIdle());
    hoverIdle();
    ASSERT_TRUE(view->isHoveringIdle());
    EXPECT_TRUE(view->idleMenuIconsVisible());

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    clock.advance(139);
    EXPECT_TRUE(view->idleMenuIconsVisible()) << "the icons hid before 140 ms";
    clock.advance(1);
    EXPECT_FALSE(view->idleMenuIconsVisible());
    EXPECT_FALSE(view->isHoveringIdle());
}

TEST_F(StatusOverlayViewPointerTest, ComingBackBeforeTheDelayKeepsTheIcons)
{
    hoverIdle();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    clock.advance(100);
    hoverIdle();
    clock.advance(500);
    EXPECT_TRUE(view->idleMenuIconsVisible());
    EXPECT_TRUE(view->isHoveringIdle());
}

TEST_F(StatusOverlayViewPointerTest, DraggingTheHandleMovesThePanelAndStoresTheOffset)
{
    hoverIdle();
    const QRectF handle = view->buttonRect(Button::handle);
    ASSERT_FALSE(handle.isEmpty()) << "the idle menu shows no handle";
    const QRectF start = StatusOverlayController::windowFrame(*controller->panelFor(screen()));
    const QPoint press = centreOf(handle);
    moveTo(press);
    pointer = view->mapToGlobal(press);
    QTest::mousePress(view, Qt::LeftButton, {}, press);
    ASSERT_TRUE(controller->activeDragContext());
    ASSERT_NE(controller->resetTargetOverlay().panel(), nullptr);
    EXPECT_TRUE(controller->resetTargetOverlay().panel()->isVisible());

    // 60 left and 40 up, in two steps; the hover delays must not collapse the menu meanwhile.
    const QPoint pressGlobal = pointer;
    moveToGlobal(pressGlobal + QPoint(-30, -20), Qt::LeftButton);
    clock.advance(1000);
    EXPECT_TRUE(view->isHoveringIdle());
    moveToGlobal(pressGlobal + QPoint(-60, -40), Qt::LeftButton);
    EXPECT_EQ(
        StatusOverlayController::windowFrame(*controller->panelFor(screen())), start.translated(-60, 40));
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(0, 0)) << "stored during the drag";

    // The release arrives at the panel's new place: the same global point.
    QTest::mouseRelease(view, Qt::LeftButton, {}, view->mapFromGlobal(pointer));
    EXPECT_FALSE(controller->activeDragContext());
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(-60, 40));
    EXPECT_FALSE(controller->resetTargetOverlay().panel()->isVisible());
}

TEST_F(StatusOverlayViewPointerTest, ARecordingPillDragsOnlyBeyondFourPixelsAndAClickStaysAClick)
{
    dictation.setState(TranscriptionState::Kind::recording);
    dictation.setRecording(true);
    controller->showRecordingIntent(&dictation);
    QCoreApplication::processEvents();
    clock.advance(1000);
    ASSERT_TRUE(view->isExpandedLayout());
    // Hover the pill: the controls show; a press and release on "finish" is a click.
    const QRect region = controller->panelFor(screen())->hostingView()->interactiveRect();
    moveTo(view->mapFrom(view->parentWidget(), region.center()));
    const QRectF finish = view->buttonRect(Button::finish);
    ASSERT_FALSE(finish.isEmpty());
    moveTo(centreOf(finish));
    QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(finish));
    EXPECT_EQ(dictation.calls, QStringList {QStringLiteral("finish")});
    EXPECT_FALSE(controller->activeDragContext());

    // A press on the pill between the buttons: 3 pixels is no drag, 10 pixels begin one.
    const QRectF pause = view->buttonRect(Button::pause);
    const QPoint between((finish.right() + pause.left()) / 2, finish.center().y());
    moveTo(between);
    QTest::mousePress(view, Qt::LeftButton, {}, between);
    const QPoint pressGlobal = pointer;
    moveToGlobal(pressGlobal + QPoint(3, 0), Qt::LeftButton);
    EXPECT_FALSE(controller->activeDragContext());
    moveToGlobal(pressGlobal + QPoint(10, 0), Qt::LeftButton);
    EXPECT_TRUE(controller->activeDragContext());
    // The panel follows the pointer from where the drag began, so it never jumps.
    moveToGlobal(pressGlobal + QPoint(40, 0), Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton, {}, view->mapFromGlobal(pointer));
    EXPECT_FALSE(controller->activeDragContext());
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(30, 0));
    EXPECT_EQ(dictation.calls, QStringList {QStringLiteral("finish")}) << "the drag clicked a button";
}

// Records the area of every paint the view receives.
class PaintRecorder : public QObject {
public:
    QList<QRect> rects;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects << static_cast<QPaintEvent *>(event)->rect();
        return false;
    }
};

TEST_F(StatusOverlayViewPointerTest, ALevelRepaintsOnlyTheBarsAndOnlyWhenTheyMove)
{
    dictation.setState(TranscriptionState::Kind::recording);
    dictation.setRecording(true);
    controller->showRecordingIntent(&dictation);
    clock.advance(1000);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->displayState().waveformLevelReactive);
    const QRect bars = view->waveformRect();
    ASSERT_FALSE(bars.isEmpty()) << "no level bars while recording";
    EXPECT_TRUE(view->rect().contains(bars));

    PaintRecorder recorder;
    view->installEventFilter(&recorder);
    for (double level : {0.8, 0.2, 0.9}) {
        const double before = view->wavePower();
        dictation.setLevel(level);
        ASSERT_NE(view->wavePower(), before) << "level " << level << " left the power alone";
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(recorder.rects.isEmpty()) << "a level change painted nothing";
    for (const QRect &painted : recorder.rects)
        EXPECT_TRUE(bars.contains(painted)) << "a level repainted beyond the bars";

    // Silence held long enough settles the bars on their floor; from then on nothing paints.
    for (int i = 0; i < 400; ++i)
        dictation.setLevel(0);
    QCoreApplication::processEvents();
    recorder.rects.clear();
    dictation.setLevel(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.rects.isEmpty()) << "an unchanged level repainted the bars";
    view->removeEventFilter(&recorder);
}

} // namespace
