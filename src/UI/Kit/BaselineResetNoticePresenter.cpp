#include "UI/Kit/BaselineResetNoticePresenter.h"

#include "Settings/SettingsManager.h"

namespace murmelo {

BaselineResetNoticePresenter &BaselineResetNoticePresenter::shared()
{
    static auto *presenter = new BaselineResetNoticePresenter(SettingsManager::shared());
    return *presenter;
}

BaselineResetNoticePresenter::BaselineResetNoticePresenter(SettingsManager &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

void BaselineResetNoticePresenter::start()
{
    if (m_started)
        return;
    m_started = true;
    m_bannerSubscription = m_settings.shouldShowSettingsBaselineBannerPublisher().subscribe(
        [this](const bool &requested) { update(requested, m_onboardingComplete); });
    m_onboardingSubscription = m_settings.onboardingCompletePublisher().subscribe(
        [this](const bool &complete) { update(m_bannerRequested, complete); });
}

void BaselineResetNoticePresenter::update(bool bannerRequested, bool onboardingComplete)
{
    const bool before = shouldPresent();
    m_bannerRequested = bannerRequested;
    m_onboardingComplete = onboardingComplete;
    if (shouldPresent() != before)
        Q_EMIT presentationChanged(shouldPresent());
}

} // namespace murmelo
