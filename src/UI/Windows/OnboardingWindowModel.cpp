#include "UI/Windows/OnboardingWindowModel.h"

namespace murmelo {

void OnboardingWindowModel::setShowCloseConfirmation(bool show)
{
    if (m_showCloseConfirmation == show)
        return;
    m_showCloseConfirmation = show;
    Q_EMIT showCloseConfirmationChanged(show);
}

void OnboardingWindowModel::requestCloseConfirmation()
{
    setShowCloseConfirmation(true);
}

void OnboardingWindowModel::confirmQuit()
{
    setShowCloseConfirmation(false);
    if (onConfirmQuit)
        onConfirmQuit();
}

void OnboardingWindowModel::cancelQuit()
{
    setShowCloseConfirmation(false);
    if (onCancelQuit)
        onCancelQuit();
}

} // namespace murmelo
