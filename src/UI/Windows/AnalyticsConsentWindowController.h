#pragma once

#include "UI/Windows/WindowControllerScaffolding.h"

#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSize>
#include <QTimer>

#include <optional>

namespace murmelo {

class HostedWindow;

// Puts the analytics consent question in a borderless window in front of the user
// while the consent coordinator has an active prompt, and raises it again every half
// second while another window is active, without taking the keyboard focus from it.
// Closing the window is no decision: the next show request brings it back.
class AnalyticsConsentWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize {420, 320};
    static constexpr int bringToFrontIntervalMs = 500;

    // `promptActive` tells whether the coordinator has an active prompt; its values
    // arrive on the next event-loop turn, equal consecutive ones dropped, the current
    // value first. `content` builds the consent view.
    AnalyticsConsentWindowController(QBindable<bool> promptActive,
        WindowControllerScaffolding::ContentBuilder content = {}, QObject *parent = nullptr);
    ~AnalyticsConsentWindowController() override;

    void showPrompt();
    void hidePrompt();

    HostedWindow *window() const { return m_window; }
    bool isBringToFrontTimerRunning() const { return m_bringToFront.isActive(); }

private:
    void deliver(bool active);
    void createWindowIfNeeded();
    void bringToFrontTick();

    QBindable<bool> m_promptActive;
    WindowControllerScaffolding::ContentBuilder m_content;
    QPointer<HostedWindow> m_window;
    QPropertyNotifier m_notifier;
    std::optional<bool> m_lastDelivered;
    QTimer m_bringToFront;
};

} // namespace murmelo
