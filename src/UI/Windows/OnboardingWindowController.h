#pragma once

#include "Settings/SettingsManager.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

#include <QMessageBox>

namespace murmelo {

class HostedWindow;
class OnboardingProgress;
class OnboardingWindowModel;

// The borderless, centred window the first-run flow runs in: shown on request and
// while onboarding is unfinished, floating above other windows on the steps that do
// not send the user elsewhere, closed once onboarding completes. A close by the user
// before that asks "Exit Murmelo Setup?"; "Quit Murmelo" ends the application.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize {1040, 572};
    static inline const QString exitTitle = QStringLiteral("Exit Murmelo Setup?");
    static inline const QString exitMessage
        = QStringLiteral("You'll need to complete setup before using Murmelo.");
    static inline const QString quitButtonTitle = QStringLiteral("Quit Murmelo");
    static inline const QString stayButtonTitle = QStringLiteral("Stay");

    // `terminate` ends the application (the quit request is recorded first); tests replace it.
    OnboardingWindowController(SettingsManager &settings, OnboardingProgress &progress,
        std::function<void()> terminate = {}, QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    void showWindow();
    void closeWindow();

    HostedWindow *window() const { return m_window; }
    OnboardingWindowModel &model() const { return *m_model; }
    // The exit confirmation while it is up.
    QMessageBox *closeConfirmation() const { return m_confirmation; }
    // Steps on which the user is sent to another application or window stay at the normal level.
    static bool floatsOnStep(const QString &step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindowIfNeeded();
    void applyLevel();
    bool windowShouldClose();
    void handleStepChange(const QString &step);
    void presentConfirmation(bool show);

    SettingsManager &m_settings;
    OnboardingProgress &m_progress;
    std::function<void()> m_terminate;
    OnboardingWindowModel *m_model;
    QPointer<HostedWindow> m_window;
    QPointer<QMessageBox> m_confirmation;
    PublishedSetting<bool>::Subscription m_completeSubscription;
    bool m_lastComplete = false;
    bool m_shouldBypassConfirmation = false;
    bool m_isClosing = false;
    QString m_previousObservedStep;
};

} // namespace murmelo
