#include "UI/Toasts/ClipboardToastController.h"
#include "UI/Toasts/RecordingErrorPopupController.h"
#include "UI/Toasts/RecordingErrorPopupView.h"
#include "UI/Toasts/ToastPlacement.h"

#include "Support/Async/ManualClock.h"

#include "TestSupport/EventLoopWait.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::processEventsUntil;
using namespace std::chrono_literals;

QRect availableGeometry()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QLabel *label(QWidget *window, const char *name)
{
    return window->findChild<QLabel *>(QString::fromLatin1(name));
}

void expectNonActivating(QWidget *window)
{
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(ToastPlacementTest, FrameBelowTopIsCentredUnderTheTopEdge)
{
    const QRect visible(100, 30, 1000, 700);
    EXPECT_EQ(frameBelowTop(visible, QSize(240, 64), 72), QRect(480, 102, 240, 64));
    EXPECT_EQ(frameBelowTop(visible, QSize(400, 220), 100), QRect(400, 130, 400, 220));
}

TEST(ToastPlacementTest, KeepsTheWindowsOwnConnectedScreen)
{
    QWidget window;
    window.show();
    EXPECT_EQ(toastTargetScreen(&window), window.windowHandle()->screen());
    EXPECT_NE(toastTargetScreen(nullptr), nullptr);
}

TEST(ClipboardToastTest, ToastsFollowOneAnotherInArrivalOrderEachShownOnce)
{
    ClipboardToastController toasts;
    QStringList events;
    QObject::connect(&toasts, &ClipboardToastController::toastShown, [&](const QString &title) {
        events << QStringLiteral("show ") + title;
        // The card already carries the text of the toast being shown.
        EXPECT_EQ(label(toasts.window(), "toast_title")->text(), title);
        EXPECT_TRUE(toasts.window()->isVisible());
    });
    QObject::connect(&toasts, &ClipboardToastController::toastHidden, [&](const QString &title) {
        events << QStringLiteral("hide ") + title;
        EXPECT_FALSE(toasts.window()->isVisible());
    });

    toasts.enqueue(QStringLiteral("Copied"), std::nullopt, 0);
    toasts.enqueue(QStringLiteral("Saved"), QStringLiteral("notes.txt"), 0);
    toasts.enqueue(QStringLiteral("Copied"), std::nullopt, 0);
    EXPECT_EQ(toasts.pendingCount(), 3);
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.isPresenting(); }));

    EXPECT_EQ(events,
        QStringList(
            {"show Copied", "hide Copied", "show Saved", "hide Saved", "show Copied", "hide Copied"}));
    EXPECT_EQ(toasts.pendingCount(), 0);
}

TEST(ClipboardToastTest, AToastArrivingDuringAnotherWaitsWithoutChangingIt)
{
    ClipboardToastController toasts;
    toasts.enqueue(QStringLiteral("First"), std::nullopt, 60);
    toasts.enqueue(QStringLiteral("Second"), std::nullopt, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(toasts.isPresenting());
    EXPECT_EQ(toasts.pendingCount(), 2);
    EXPECT_EQ(label(toasts.window(), "toast_title")->text(), QStringLiteral("First"));
}

TEST(ClipboardToastTest, CardSizeAndPlacement)
{
    struct Case {
        const char *name;
        QString title;
        std::optional<QString> subtitle;
        bool subtitleShown;
    };
    const Case cases[] = {
        {"no subtitle", QStringLiteral("Copied"), std::nullopt, false},
        {"empty subtitle", QStringLiteral("Copied"), QString(), false},
        {"empty title", QString(), std::nullopt, false},
        {"subtitle", QStringLiteral("Export failed"), QStringLiteral("The folder is full."), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardToastController toasts;
        toasts.enqueue(c.title, c.subtitle, 60);
        QWidget *window = toasts.window();
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(label(window, "toast_subtitle")->isVisible(), c.subtitleShown);
        const QRect frame = window->geometry();
        EXPECT_EQ(frame.width(), 240);
        EXPECT_GE(frame.height(), 64);
        EXPECT_EQ(frame.top(), availableGeometry().top() + 72);
        EXPECT_LE(std::abs(frame.center().x() - availableGeometry().center().x()), 1);
    }
}

TEST(ClipboardToastTest, TextsAreShownAsTypedNeverAsMarkup)
{
    ClipboardToastController toasts;
    const QString title = QStringLiteral("<b>Saved</b> <img src=x>");
    toasts.enqueue(title, QStringLiteral("<a href='x'>a&b.txt</a>"), 60);
    QLabel *titleLabel = label(toasts.window(), "toast_title");
    QLabel *subtitleLabel = label(toasts.window(), "toast_subtitle");
    EXPECT_EQ(titleLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(subtitleLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(titleLabel->text(), title);
}

TEST(ClipboardToastTest, TheWindowNeverTakesFocusAndLetsClicksThrough)
{
    ClipboardToastController toasts;
    expectNonActivating(toasts.window());
    EXPECT_TRUE(toasts.window()->windowFlags().testFlag(Qt::WindowTransparentForInput));
}

TEST(ClipboardToastTest, AZeroDurationHidesOnTheNextTurn)
{
    ClipboardToastController toasts;
    toasts.enqueue(QStringLiteral("Reset"), std::nullopt, 0);
    EXPECT_TRUE(toasts.window()->isVisible());
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.window()->isVisible(); }));
    EXPECT_FALSE(toasts.isPresenting());
}

RecordingErrorPopupPayload payload(std::optional<QString> actionTitle = std::nullopt)
{
    return {QStringLiteral("Recording failed"), QStringLiteral("The microphone stopped responding."),
        QStringLiteral("MIC_LOST"), QStringLiteral("capture_start"), actionTitle};
}

struct PopupFixture {
    ManualClock clock;
    RecordingErrorPopupController popup {clock};
    int firstActionRuns = 0;
    int secondActionRuns = 0;
};

TEST(RecordingErrorPopupTest, RepeatsWithinTheCooldownAreIgnored)
{
    struct Case {
        const char *name;
        std::function<void(RecordingErrorPopupPayload &)> change;
        std::chrono::milliseconds later;
        bool shownAgain;
    };
    const Case cases[] = {
        {"same at once", [](auto &) {}, 0ms, false},
        {"same after 1.4 s", [](auto &) {}, 1400ms, false},
        {"same after 1.5 s", [](auto &) {}, 1500ms, true},
        {"other source", [](auto &p) { p.source = QStringLiteral("other"); }, 100ms, false},
        {"other action title", [](auto &p) { p.primaryActionTitle = QStringLiteral("Open"); }, 100ms, false},
        {"other code", [](auto &p) { p.errorCode = QStringLiteral("DISK_FULL"); }, 100ms, true},
        {"other subtitle", [](auto &p) { p.subtitle = QStringLiteral("Else."); }, 100ms, true},
        {"separator moved across",
            [](auto &p) {
                p.title = QStringLiteral("Recording");
                p.subtitle = QStringLiteral("failed|The microphone stopped responding.");
            },
            100ms, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PopupFixture f;
        RecordingErrorPopupPayload first = payload(QStringLiteral("Retry"));
        if (std::string(c.name) == "separator moved across")
            first.title = QStringLiteral("Recording|failed");
        f.popup.present(first, [&] { ++f.firstActionRuns; });
        const auto *firstView = f.popup.view();
        f.clock.advance(c.later);
        RecordingErrorPopupPayload second = first;
        c.change(second);
        f.popup.present(second, [&] { ++f.secondActionRuns; });
        EXPECT_EQ(f.popup.view() != firstView, c.shownAgain);
        // The action that runs is the one of the popup on screen.
        f.popup.view()->actionButton()->click();
        EXPECT_EQ(f.firstActionRuns, c.shownAgain ? 0 : 1);
        EXPECT_EQ(f.secondActionRuns, c.shownAgain ? 1 : 0);
        EXPECT_FALSE(f.popup.window()->isVisible());
    }
}

TEST(RecordingErrorPopupTest, AbsentAndEmptyCodesAreTheSamePopup)
{
    RecordingErrorPopupPayload absent = payload();
    absent.errorCode = std::nullopt;
    RecordingErrorPopupPayload empty = payload();
    empty.errorCode = QString();
    EXPECT_EQ(
        RecordingErrorPopupController::signature(absent), RecordingErrorPopupController::signature(empty));
    EXPECT_NE(absent, empty);
    RecordingErrorPopupPayload otherSource = absent;
    otherSource.source = QStringLiteral("elsewhere");
    EXPECT_NE(absent, otherSource);
}

TEST(RecordingErrorPopupTest, ADismissedPopupStaysSuppressedUntilTheCooldownEnds)
{
    PopupFixture f;
    f.popup.present(payload());
    f.popup.dismiss();
    f.popup.present(payload());
    EXPECT_FALSE(f.popup.window()->isVisible());
    f.clock.advance(1500ms);
    f.popup.present(payload());
    EXPECT_TRUE(f.popup.window()->isVisible());
}

TEST(RecordingErrorPopupTest, AClockSetBackCountsAsARepeat)
{
    PopupFixture f;
    f.popup.present(payload());
    f.popup.dismiss();
    f.clock.setNow(f.clock.now().addSecs(-60));
    f.popup.present(payload());
    EXPECT_FALSE(f.popup.window()->isVisible());
}

TEST(RecordingErrorPopupTest, ButtonsRunTheirClosures)
{
    struct Case {
        const char *name;
        std::optional<QString> actionTitle;
        bool giveAction;
        QString caption;
        int actionRuns;
    };
    const Case cases[] = {
        {"title and action", QStringLiteral("Open Settings"), true, QStringLiteral("Open Settings"), 1},
        {"title without action", QStringLiteral("Open Settings"), false, QStringLiteral("Open Settings"), 0},
        {"action without title", std::nullopt, true, QStringLiteral("Dismiss"), 0},
        {"empty title", QString(), true, QString(), 1},
        {"ampersand kept", QStringLiteral("Save & retry"), true, QStringLiteral("Save && retry"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PopupFixture f;
        bool visibleDuringAction = false;
        std::function<void()> action;
        if (c.giveAction)
            action = [&] {
                ++f.firstActionRuns;
                visibleDuringAction = f.popup.window()->isVisible();
            };
        f.popup.present(payload(c.actionTitle), action);
        QPushButton *button = f.popup.view()->actionButton();
        EXPECT_EQ(button->text(), c.caption);
        button->click();
        EXPECT_EQ(f.firstActionRuns, c.actionRuns);
        EXPECT_EQ(visibleDuringAction, c.actionRuns == 1);
        EXPECT_FALSE(f.popup.window()->isVisible());
        EXPECT_FALSE(f.popup.hasPrimaryAction());
    }
}

TEST(RecordingErrorPopupTest, TheCloseButtonDismissesWithoutTheAction)
{
    PopupFixture f;
    f.popup.present(payload(QStringLiteral("Export Diagnostics")), [&] { ++f.firstActionRuns; });
    f.popup.view()->closeButton()->click();
    EXPECT_EQ(f.firstActionRuns, 0);
    EXPECT_FALSE(f.popup.window()->isVisible());
    EXPECT_FALSE(f.popup.hasPrimaryAction());
}

TEST(RecordingErrorPopupTest, PanelSizePlacementAndPlainTexts)
{
    PopupFixture f;
    RecordingErrorPopupPayload markup = payload();
    markup.title = QStringLiteral("<h1>Could not save</h1>");
    markup.subtitle = QStringLiteral("<img src='file:///etc/passwd'> report.txt");
    f.popup.present(markup);
    QWidget *window = f.popup.window();
    ASSERT_TRUE(window->isVisible());
    expectNonActivating(window);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(window->width(), 400);
    EXPECT_GE(window->height(), 220);
    EXPECT_EQ(window->geometry().top(), availableGeometry().top() + 100);
    EXPECT_EQ(f.popup.view()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.popup.view()->subtitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.popup.view()->titleLabel()->text(), markup.title);
}

TEST(RecordingErrorPopupTest, DismissBeforeAnyPopupOnlyClearsTheAction)
{
    PopupFixture f;
    f.popup.dismiss();
    EXPECT_EQ(f.popup.window(), nullptr);
}

} // namespace
} // namespace murmelo
