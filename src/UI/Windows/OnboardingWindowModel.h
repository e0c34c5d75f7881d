#pragma once

#include <QObject>

#include <functional>

namespace murmelo {

// The exit confirmation's state, shared by the onboarding window controller and the
// alert in its window.
class OnboardingWindowModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool showCloseConfirmation() const { return m_showCloseConfirmation; }
    // The alert was dismissed some other way (Escape): only the flag clears.
    void setShowCloseConfirmation(bool show);

    std::function<void()> onConfirmQuit;
    std::function<void()> onCancelQuit;

    void requestCloseConfirmation();
    void confirmQuit();
    void cancelQuit();

Q_SIGNALS:
    void showCloseConfirmationChanged(bool show);

private:
    bool m_showCloseConfirmation = false;
};

} // namespace murmelo
