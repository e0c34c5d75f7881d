#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QScreen;
class QWidget;

namespace murmelo {

class HostedWindow;

// The window operations every window controller of the application shares: the
// hosted-window factory, the appearance presets, placement on the screen the user
// works on, frame reassertion and the one tear-down.
class WindowControllerScaffolding {
public:
    WindowControllerScaffolding() = delete;

    enum class FloatingPanelAppearancePreset { standard, modalBorderless, titledAuxiliary, windowedFloating };
    static QString logName(FloatingPanelAppearancePreset preset);

    using ContentBuilder = std::function<QWidget *()>;

    // A new window, not yet shown, owned by the caller: the content is built once and
    // takes its colours from the current theme; the identifier becomes the objectName.
    static HostedWindow *makeHostedWindow(const QString &identifier, const std::optional<QString> &title,
        const QRect &contentRect, const ContentBuilder &content);
    // Colours of the current theme on a window and everything in it.
    static void applyTheme(QWidget *window);

    enum class Recenter { no, yes };
    static void applyAppearance(QWidget *window, FloatingPanelAppearancePreset preset, Recenter recenter);

    // Empties the slot, then hides and deletes the window without telling its owner.
    static void closeHostedWindow(QPointer<HostedWindow> &slot);

    // The focus window's screen, else the main window's, else the screen under the
    // pointer; none when no screen qualifies.
    static QScreen *activeScreen();
    static void centerOnActiveScreen(QWidget *window);

    // Puts a window shown a moment ago back at its target frame should the window
    // manager have moved it: checks at once and after 30, 80, 180 and 320 ms.
    static void reassertFrameAfterDelays(QWidget *window, const QRect &target);
    static void reassertFrame(QWidget *window, const QRect &target);
};

} // namespace murmelo
