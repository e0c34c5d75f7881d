#include "UI/Toasts/ClipboardToastController.h"

#include "UI/Toasts/ToastContentView.h"
#include "UI/Toasts/ToastPlacement.h"

#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

constexpr QSize initialSize(260, 88);
constexpr int minimumWidth = 240;
constexpr int minimumHeight = 64;
constexpr int gapBelowTop = 72;
constexpr qreal cornerRadius = 12;

} // namespace

ClipboardToastController::ClipboardToastController(QObject *parent)
    : QObject(parent)
{
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        if (m_window)
            m_window->hide();
        finishCurrentToast();
    });
    makeWindow();
}

ClipboardToastController::~ClipboardToastController()
{
    delete m_window;
}

ClipboardToastController &ClipboardToastController::shared()
{
    // Made once on first use and never destroyed: the window lives as long as the
    // process, like the windows the toasts float above.
    static ClipboardToastController *const instance = new ClipboardToastController;
    return *instance;
}

QWidget *ClipboardToastController::window() const
{
    return m_window;
}

void ClipboardToastController::makeWindow()
{
    auto *window = new QWidget;
    window->setObjectName(QStringLiteral("clipboard_toast"));
    makeNonActivatingWindow(window, ClickThrough::yes);
    window->resize(initialSize);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_contentView = new ToastContentView(window);
    layout->addWidget(m_contentView);
    m_window = window;
}

void ClipboardToastController::enqueue(
    const QString &title, const std::optional<QString> &subtitle, double durationSeconds)
{
    m_toastQueue.append({title, subtitle, durationSeconds});
    showNextIfNeeded();
}

void ClipboardToastController::showNextIfNeeded()
{
    if (m_isPresenting || m_toastQueue.isEmpty())
        return;
    const ToastPayload &payload = m_toastQueue.first();
    m_isPresenting = true;
    if (!m_window)
        makeWindow();
    m_contentView->configure(payload.title, payload.subtitle);
    QScreen *screen = toastTargetScreen(m_window);
    const int maxWidth = screen ? screen->availableGeometry().width() : minimumWidth;
    positionWindow(m_contentView->preferredSize(maxWidth));
    m_window->show();
    m_window->raise();
    Q_EMIT toastShown(payload.title);
    scheduleHide(payload.duration);
}

void ClipboardToastController::scheduleHide(double seconds)
{
    const double milliseconds
        = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 86'400'000.0) : 0.0;
    m_hideTimer.start(int(std::lround(milliseconds)));
}

void ClipboardToastController::finishCurrentToast()
{
    QString title;
    if (!m_toastQueue.isEmpty())
        title = m_toastQueue.takeFirst().title;
    m_isPresenting = false;
    Q_EMIT toastHidden(title);
    showNextIfNeeded();
}

void ClipboardToastController::positionWindow(QSize contentSize)
{
    QScreen *screen = toastTargetScreen(m_window);
    if (!screen)
        return;
    const QSize size(
        std::max(contentSize.width(), minimumWidth), std::max(contentSize.height(), minimumHeight));
    m_window->setGeometry(frameBelowTop(screen->availableGeometry(), size, gapBelowTop));
    clipToRoundedCard(m_window, cornerRadius);
}

} // namespace murmelo
