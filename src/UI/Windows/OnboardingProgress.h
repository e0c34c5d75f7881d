#pragma once

#include <QObject>
#include <QString>

namespace murmelo {

// What the onboarding window needs of the first-run flow: the current step by its
// raw name ("account", "permissions", ...) and whether the microphone may be used.
// The flow itself stands behind it.
class OnboardingProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString currentStep() const = 0;
    virtual bool microphonePermissionGranted() const = 0;

Q_SIGNALS:
    void currentStepChanged();
    void microphonePermissionGrantedChanged();
};

// A flow that stays on its first step; used until the first-run flow is built.
class StaticOnboardingProgress final : public OnboardingProgress {
    Q_OBJECT
public:
    using OnboardingProgress::OnboardingProgress;
    QString currentStep() const override { return QStringLiteral("welcome"); }
    bool microphonePermissionGranted() const override { return false; }
};

} // namespace murmelo
