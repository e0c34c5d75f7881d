#include "UI/Windows/AnalyticsConsentWindowController.h"

#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/PlaceholderView.h"
#include "UI/Windows/WindowID.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace murmelo {

AnalyticsConsentWindowController::AnalyticsConsentWindowController(
    QBindable<bool> promptActive, WindowControllerScaffolding::ContentBuilder content, QObject *parent)
    : QObject(parent)
    , m_promptActive(promptActive)
    , m_content(content ? std::move(content) : WindowControllerScaffolding::ContentBuilder([]() -> QWidget * {
        return new PlaceholderView(QStringLiteral("analytics_consent_view"),
            QStringLiteral("Help improve Murmelo"),
            QStringLiteral("Share anonymous usage statistics? Your dictations never leave this computer "
                           "for analytics."));
    }))
{
    m_bringToFront.setInterval(bringToFrontIntervalMs);
    connect(&m_bringToFront, &QTimer::timeout, this, &AnalyticsConsentWindowController::bringToFrontTick);
    m_notifier = m_promptActive.addNotifier([this] {
        const bool value = m_promptActive.value();
        QTimer::singleShot(0, this, [this, value] { deliver(value); });
    });
    const bool initial = m_promptActive.value();
    QTimer::singleShot(0, this, [this, initial] { deliver(initial); });
}

AnalyticsConsentWindowController::~AnalyticsConsentWindowController()
{
    WindowControllerScaffolding::closeHostedWindow(m_window);
}

void AnalyticsConsentWindowController::deliver(bool active)
{
    if (m_lastDelivered == active)
        return;
    m_lastDelivered = active;
    if (active)
        showPrompt();
    else
        hidePrompt();
}

void AnalyticsConsentWindowController::showPrompt()
{
    if (!m_promptActive.value())
        return;
    createWindowIfNeeded();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_bringToFront.start();
}

void AnalyticsConsentWindowController::hidePrompt()
{
    m_bringToFront.stop();
    WindowControllerScaffolding::closeHostedWindow(m_window);
}

void AnalyticsConsentWindowController::createWindowIfNeeded()
{
    using Scaffolding = WindowControllerScaffolding;
    if (m_window)
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    const QPoint origin(visible.x() + (visible.width() - contentSize.width()) / 2,
        visible.y() + (visible.height() - contentSize.height()) / 2);
    m_window = Scaffolding::makeHostedWindow(
        WindowID::analyticsConsent, std::nullopt, QRect(QPoint(0, 0), contentSize), m_content);
    Scaffolding::applyAppearance(
        m_window, Scaffolding::FloatingPanelAppearancePreset::modalBorderless, Scaffolding::Recenter::no);
    m_window->resize(contentSize);
    m_window->move(origin);
    connect(m_window, &HostedWindow::windowWillClose, this, [this] {
        // Closed by the user or the window manager: the prompt stays active.
        m_bringToFront.stop();
        if (m_window)
            m_window->deleteLater();
        m_window = nullptr;
    });
}

void AnalyticsConsentWindowController::bringToFrontTick()
{
    if (!m_promptActive.value()) {
        m_bringToFront.stop();
        return;
    }
    // Raised above the others, never activated: the focus stays where the user put it.
    if (m_window && m_window->isVisible() && !m_window->isActiveWindow())
        m_window->raise();
}

} // namespace murmelo
