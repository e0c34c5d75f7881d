#include "FakeStatusOverlayDictation.h"

#include "Platform/fakes/FakeUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "UI/Overlay/StatusOverlayController.h"
#include "UI/Overlay/StatusOverlayPanel.h"
#include "UI/Overlay/StatusOverlayRefreshSchedule.h"
#include "UI/Overlay/StatusOverlayView.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace murmelo;
using Kind = TranscriptionState::Kind;
namespace P = StatusOverlayPlacement;

TEST(StatusOverlayRefreshScheduleTest, BurstGivesOneRefreshAndThrottledRequestsAreDeferred)
{
    StatusOverlayRefreshSchedule schedule;
    // Two requests 0.2 s apart: one refresh 0.5 s after the second.
    schedule.request(0.0, QStringLiteral("screen_params_changed"));
    EXPECT_EQ(schedule.request(0.2, QStringLiteral("screen_params_changed")), 0.7);
    EXPECT_FALSE(schedule.fire(0.6));
    EXPECT_EQ(schedule.fire(0.7), QStringLiteral("screen_params_changed"));
    EXPECT_FALSE(schedule.fire(0.8));
    // 0.3 s after that refresh: deferred to the end of the window, not dropped.
    EXPECT_EQ(schedule.request(1.0, QStringLiteral("active_space_changed")), 1.2);
    EXPECT_EQ(schedule.request(1.1, QStringLiteral("screen_params_changed")), 1.2);
    EXPECT_EQ(schedule.fire(1.2), QStringLiteral("screen_params_changed"));
    EXPECT_FALSE(schedule.due());
    // Outside the window, the ordinary debounce again.
    EXPECT_EQ(schedule.request(2.0, QStringLiteral("x")), 2.5);
}

class StatusOverlayControllerTest : public ::testing::Test {
protected:
    StatusOverlayControllerTest()
        : settings(std::make_shared<FakeUserDefaults>())
    {
        settings.setShowRecordingOverlayOnAllScreens(false);
        settings.setUgcCreatorOverlayScaleEnabled(false);
        StatusOverlayController::Dependencies deps;
        deps.settings = &settings;
        deps.pointerLocation = [this] { return pointerQt; };
        deps.monotonicSeconds = [this] { return clock; };
        controller = std::make_unique<StatusOverlayController>(deps);
        QCoreApplication::processEvents();
    }

    QScreen *screen() const { return QGuiApplication::primaryScreen(); }
    QRectF frameOf(QScreen *s) const
    {
        return StatusOverlayController::windowFrame(*controller->panelFor(s));
    }

    SettingsManager settings;
    QPoint pointerQt {100, 100};
    double clock = 100;
    FakeStatusOverlayDictation dictation;
    std::unique_ptr<StatusOverlayController> controller;
};

TEST_F(StatusOverlayControllerTest, ShowPlacesThePanelAtTheDefaultFrameAndHideKeepsTheHost)
{
    controller->showRecordingIntent(&dictation);
    ASSERT_NE(controller->panelFor(screen()), nullptr);
    const QRectF expected
        = P::defaultFrame(StatusOverlayController::visibleFrame(screen()), 0, QSizeF(174, 65), 10);
    EXPECT_EQ(frameOf(screen()), expected);
    EXPECT_TRUE(controller->panelFor(screen())->isVisible());
    EXPECT_TRUE(controller->presentationState().isVisible());
    controller->hide();
    EXPECT_FALSE(controller->panelFor(screen())->isVisible());
    EXPECT_FALSE(controller->presentationState().recordingIntentVisible());
}

TEST_F(StatusOverlayControllerTest, HiddenStyleShowsNothing)
{
    settings.setRecordingOverlayStyle(RecordingOverlayStyle::hidden);
    QSignalSpy anchor(controller.get(), &StatusOverlayController::overlayAnchorDidChange);
    controller->show(&dictation);
    EXPECT_FALSE(controller->isSomePanelVisible());
    EXPECT_FALSE(controller->presentationState().isVisible());
    EXPECT_EQ(anchor.count(), 0);
}

TEST_F(StatusOverlayControllerTest, DragMovesFollowsThePointerAndStoresTheOffsetOnDrop)
{
    controller->show(&dictation);
    const QRectF start = frameOf(screen());
    pointerQt = {200, 700};
    controller->beginDrag(screen());
    ASSERT_TRUE(controller->activeDragContext());
    EXPECT_FALSE(controller->activeDragContext()->isResetArmed);
    ASSERT_NE(controller->resetTargetOverlay().panel(), nullptr);
    EXPECT_TRUE(controller->resetTargetOverlay().panel()->isVisible());
    pointerQt = {150, 650}; // left 50, up 50
    controller->updateDrag(screen(), {});
    EXPECT_EQ(frameOf(screen()), start.translated(-50, 50));
    // Nothing stored during the drag.
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(0, 0));
    controller->endDrag(screen(), {});
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(-50, 50));
    EXPECT_FALSE(controller->activeDragContext());
    EXPECT_FALSE(controller->resetTargetOverlay().panel()->isVisible());
}

TEST_F(StatusOverlayControllerTest, DropOnTheArmedTargetResetsTheOffset)
{
    settings.setRecordingOverlayOffset(QSizeF(40, 40));
    controller->show(&dictation);
    const QRectF start = frameOf(screen());
    const QRectF target = P::resetTargetFrame(StatusOverlayController::visibleFrame(screen()));
    pointerQt = {0, 0};
    controller->beginDrag(screen());
    // Move the overlay's centre onto the middle of the target (y-up: up is negative Qt y).
    const QPointF shift = target.center() - start.center();
    pointerQt = QPoint(int(shift.x()), int(-shift.y()));
    controller->updateDrag(screen(), {});
    EXPECT_TRUE(controller->activeDragContext()->isResetArmed);
    EXPECT_TRUE(controller->resetTargetOverlay().panel()->isArmed());
    controller->endDrag(screen(), {});
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(0, 0));
    EXPECT_EQ(frameOf(screen()),
        P::defaultFrame(StatusOverlayController::visibleFrame(screen()), 0, QSizeF(174, 65), 10));
}

TEST_F(StatusOverlayControllerTest, CancellationsEndTheDragAndResetOnlyWhenUnexpected)
{
    settings.setRecordingOverlayOffset(QSizeF(30, 30));
    controller->show(&dictation);
    controller->beginDrag(screen());
    controller->hide(); // silent, keeps the offset
    EXPECT_FALSE(controller->activeDragContext());
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(30, 30));
    // A late change callback finds no drag: the cancellation does nothing at all.
    controller->updateDrag(screen(), {});
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(30, 30));

    controller->show(&dictation);
    controller->beginDrag(screen());
    controller->updateDrag(nullptr, {}); // another screen than the dragged one
    EXPECT_FALSE(controller->activeDragContext());
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(0, 0));
}

TEST_F(StatusOverlayControllerTest, ClampedOffsetIsWrittenBackOnlyBeyondOnePointAndNotInAllScreensMode)
{
    settings.setRecordingOverlayOffset(QSizeF(100000, 0.5));
    controller->show(&dictation);
    const QSizeF clamped = settings.recordingOverlayOffset();
    EXPECT_LT(clamped.width(), 100000);
    EXPECT_EQ(clamped.height(), 0);

    settings.setRecordingOverlayOffset(QSizeF(10.5, 0));
    controller->realignVisibleHosts();
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(10.5, 0));

    settings.setShowRecordingOverlayOnAllScreens(true);
    settings.setRecordingOverlayOffset(QSizeF(-100000, 0));
    controller->realignVisibleHosts();
    EXPECT_EQ(settings.recordingOverlayOffset(), QSizeF(-100000, 0));
}

// The overlay's states rendered offscreen over a fixed backdrop; written to
// build/overlay-screenshots for review and compared with the golden images.
class StatusOverlayScreenshotTest : public StatusOverlayControllerTest {
protected:
    QImage render(StatusOverlayView &view)
    {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(QColor(0x6b, 0x7a, 0x8c));
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    StatusOverlayView &showView()
    {
        controller->show(&dictation);
        StatusOverlayView *view = controller->viewFor(screen());
        view->setReduceMotion(true);
        view->setFixedAnimationTime(0.2);
        QCoreApplication::processEvents();
        return *view;
    }

    void check(const QString &name, const QImage &image)
    {
        const QString folder = QStringLiteral(MURMELO_BINARY_DIR "/overlay-screenshots");
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        const QString golden = QStringLiteral(MURMELO_SOURCE_DIR "/tests/UI/Overlay/golden/") + name + ".png";
        QImage expected(golden);
        if (expected.isNull())
            return; // only the states with a golden image are compared
        ASSERT_EQ(expected.size(), image.size()) << name.toStdString();
        expected = expected.convertToFormat(QImage::Format_ARGB32);
        qint64 differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor a = image.pixelColor(x, y), b = expected.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                        + std::abs(a.blue() - b.blue())
                    > 48)
                    ++differing;
            }
        // Font rasterising differs a little between machines.
        EXPECT_LT(differing, image.width() * image.height() / 50) << name.toStdString();
    }
};

TEST_F(StatusOverlayScreenshotTest, StatesRenderAsDesigned)
{
    StatusOverlayView &view = showView();
    check(QStringLiteral("collapsed-idle"), render(view));

    view.updateIdleHover(true);
    check(QStringLiteral("idle-menu"), render(view));
    view.updateIdleHover(false);
    QTest::qWait(200);

    dictation.setState(Kind::recording);
    dictation.setRecording(true);
    controller->showRecordingIntent(&dictation);
    for (double level : {0.6, 0.7, 0.8, 0.6, 0.7})
        dictation.setLevel(level);
    EXPECT_GT(view.wavePower(), 0.1);
    check(QStringLiteral("recording"), render(view));

    dictation.setCaptureIssue(CaptureIssueCode::captureInputSilent);
    check(QStringLiteral("recording-no-audio"), render(view));
    dictation.setCaptureIssue(std::nullopt);

    view.updateRecordingHover(true);
    EXPECT_TRUE(view.displayState().recordingControlsVisible);
    check(QStringLiteral("recording-controls"), render(view));

    view.click(StatusOverlayView::Button::remove);
    EXPECT_TRUE(view.isDeleteConfirmationVisible());
    EXPECT_TRUE(dictation.calls.isEmpty()) << "delete alone never discards";
    check(QStringLiteral("confirm-deletion"), render(view));
    view.click(StatusOverlayView::Button::confirm);
    EXPECT_EQ(dictation.calls, QStringList {QStringLiteral("discard")});

    view.click(StatusOverlayView::Button::reject);
    dictation.setState(Kind::pausedRecording);
    check(QStringLiteral("paused"), render(view));
    view.click(StatusOverlayView::Button::pause);
    EXPECT_EQ(dictation.calls.last(), QStringLiteral("resume"));

    view.updateRecordingHover(false);
    dictation.setState(Kind::processing);
    controller->setShowProcessingIndicator(true);
    EXPECT_TRUE(view.showsProcessingView());
    check(QStringLiteral("processing"), render(view));

    controller->hide();
    EXPECT_FALSE(view.loaderTimerActive()) << "no timer runs while hidden";
}

TEST_F(StatusOverlayScreenshotTest, ModeLabelAndCopiedMessage)
{
    settings.setRecordingModeEnabled(true);
    dictation.setState(Kind::recording);
    controller->showRecordingIntent(&dictation);
    StatusOverlayView &view = showView();
    check(QStringLiteral("recording-mode-label"), render(view));

    StatusOverlayController::Dependencies deps;
    deps.settings = &settings;
    deps.externalAppAutomationAvailable = [] { return false; };
    controller = std::make_unique<StatusOverlayController>(deps);
    dictation.setState(Kind::ready);
    controller->show(&dictation);
    controller->copiedToClipboardConfirmationRequested();
    EXPECT_EQ(
        controller->presentationState().transientStatusMessage(), QStringLiteral("Copied to clipboard"));
    StatusOverlayView &copied = *controller->viewFor(screen());
    check(QStringLiteral("copied"), render(copied));
}
