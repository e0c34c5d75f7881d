#pragma once

#include "Settings/OnboardingRewriteUseCase.h"

#include <QSizeF>

#include <optional>

namespace murmelo {

struct SettingsState;

// The rules of the onboarding and interface settings: normal forms of the onboarding
// answers, the onboarding-completion follow-ups, the rewrite suppression during
// onboarding, the Dock icon and the overlay settings with their analytics.
class InterfaceSettings {
public:
    // Installs the change observers of the group.
    explicit InterfaceSettings(SettingsState &state);

    // The offset unchanged when both components are finite, else (0, 0).
    static QSizeF sanitizedRecordingOverlayOffset(const QSizeF &offset);

    // The onboarding answers of the start-up load, in order.
    void loadOnboardingAnswers();

private:
    void onboardingCompleteChanged(bool previous);
    void primaryLanguageChanged(const QString &previous);
    void secondaryLanguageChanged(const std::optional<QString> &previous);
    void rewriteUseCasesChanged(const OnboardingRewriteUseCases &previous);
    void rewriteSuppressedChanged(bool previous);
    void dockIconChanged(bool previous);
    void overlayOffsetChanged(const QSizeF &previous);

    SettingsState &m_state;
};

} // namespace murmelo
