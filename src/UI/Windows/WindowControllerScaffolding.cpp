#include "UI/Windows/WindowControllerScaffolding.h"

#include "Platform/WindowStateHints.h"
#include "UI/Kit/ThemeProvider.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/TaskbarPolicy.h"
#include "UI/Windows/WindowID.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <array>

namespace murmelo {

namespace {

bool isCurrentScreen(QScreen *screen)
{
    return screen && QGuiApplication::screens().contains(screen);
}

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == WindowID::main && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

QString WindowControllerScaffolding::logName(FloatingPanelAppearancePreset preset)
{
    switch (preset) {
    case FloatingPanelAppearancePreset::standard:
        return QStringLiteral("default");
    case FloatingPanelAppearancePreset::modalBorderless:
        return QStringLiteral("modal_borderless");
    case FloatingPanelAppearancePreset::titledAuxiliary:
        return QStringLiteral("titled_auxiliary");
    case FloatingPanelAppearancePreset::windowedFloating:
        return QStringLiteral("windowed_floating");
    }
    return {};
}

HostedWindow *WindowControllerScaffolding::makeHostedWindow(const QString &identifier,
    const std::optional<QString> &title, const QRect &contentRect, const ContentBuilder &content)
{
    auto *window = new HostedWindow(content());
    window->setObjectName(identifier);
    window->setWindowTitle(title.value_or(QString()));
    window->setGeometry(contentRect);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    applyTheme(window);
    return window;
}

void WindowControllerScaffolding::applyTheme(QWidget *window)
{
    const MurmeloTheme theme = ThemeProvider::shared().theme();
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, theme.windowBackground.color());
    palette.setColor(QPalette::WindowText, theme.textPrimary.color());
    palette.setColor(QPalette::Text, theme.textPrimary.color());
    palette.setColor(QPalette::Base, theme.inputFill.color());
    palette.setColor(QPalette::Button, theme.cardFillPrimary.color());
    palette.setColor(QPalette::ButtonText, theme.textPrimary.color());
    palette.setColor(QPalette::PlaceholderText, theme.textTertiary.color());
    palette.setColor(QPalette::Highlight, theme.accentPrimary.color());
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void WindowControllerScaffolding::applyAppearance(
    QWidget *window, FloatingPanelAppearancePreset preset, Recenter recenter)
{
    if (recenter == Recenter::yes)
        centerOnActiveScreen(window);
    Qt::WindowFlags flags = Qt::Window | Qt::WindowStaysOnTopHint;
    switch (preset) {
    case FloatingPanelAppearancePreset::standard:
    case FloatingPanelAppearancePreset::modalBorderless:
        flags |= Qt::FramelessWindowHint;
        break;
    case FloatingPanelAppearancePreset::titledAuxiliary:
    case FloatingPanelAppearancePreset::windowedFloating:
        flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    }
    // Changing the flags of a shown window hides it; only touch them when they differ.
    if (window->windowFlags() != flags) {
        const bool visible = window->isVisible();
        window->setWindowFlags(flags);
        if (visible)
            window->show();
    }
    const bool clear = preset != FloatingPanelAppearancePreset::titledAuxiliary
        && preset != FloatingPanelAppearancePreset::windowedFloating;
    window->setAttribute(Qt::WA_TranslucentBackground, clear);
    // The borderless presets follow the user to every desktop.
    window->winId();
    WindowStateHints::current().set(window->windowHandle(), WindowStateHint::sticky, clear);
    TaskbarPolicy::apply(window);
}

void WindowControllerScaffolding::closeHostedWindow(QPointer<HostedWindow> &slot)
{
    if (!slot)
        return;
    HostedWindow *window = slot;
    slot = nullptr;
    QObject::disconnect(window, &HostedWindow::windowWillClose, nullptr, nullptr);
    window->setObjectName(QString());
    window->hide();
    window->close();
    window->deleteLater();
}

QScreen *WindowControllerScaffolding::activeScreen()
{
    if (QWindow *focus = QGuiApplication::focusWindow(); focus && isCurrentScreen(focus->screen()))
        return focus->screen();
    if (QWidget *main = mainWindow(); main && isCurrentScreen(main->screen()))
        return main->screen();
    return QGuiApplication::screenAt(QCursor::pos());
}

void WindowControllerScaffolding::centerOnActiveScreen(QWidget *window)
{
    QScreen *screen = activeScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(visible.x() + (visible.width() - size.width()) / 2,
        visible.y() + (visible.height() - size.height()) / 2);
}

void WindowControllerScaffolding::reassertFrame(QWidget *window, const QRect &target)
{
    QTimer::singleShot(0, window, [window, target] {
        if (window->isVisible() && window->geometry() != target)
            window->setGeometry(target);
    });
}

void WindowControllerScaffolding::reassertFrameAfterDelays(QWidget *window, const QRect &target)
{
    static constexpr std::array delaysMs {0, 30, 80, 180, 320};
    for (const int delay : delaysMs) {
        QTimer::singleShot(delay, window, [window, target] {
            if (window->isVisible() && window->geometry() != target)
                window->setGeometry(target);
        });
    }
}

} // namespace murmelo
