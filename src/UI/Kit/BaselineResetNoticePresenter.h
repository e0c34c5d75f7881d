#pragma once

#include "Settings/PublishedSetting.h"

#include <QObject>

namespace murmelo {

class SettingsManager;

// Tells the user, once onboarding is complete, that a new release reset some
// defaults. It watches the two settings from start() on; the notice's view comes
// with the interface kit.
class BaselineResetNoticePresenter : public QObject {
    Q_OBJECT
public:
    static BaselineResetNoticePresenter &shared();
    explicit BaselineResetNoticePresenter(SettingsManager &settings, QObject *parent = nullptr);

    // The first call starts watching; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }
    // Whether the notice should be on screen now.
    bool shouldPresent() const { return m_bannerRequested && m_onboardingComplete; }

Q_SIGNALS:
    void presentationChanged(bool shouldPresent);

private:
    void update(bool bannerRequested, bool onboardingComplete);

    SettingsManager &m_settings;
    bool m_started = false;
    bool m_bannerRequested = false;
    bool m_onboardingComplete = false;
    PublishedSetting<bool>::Subscription m_bannerSubscription;
    PublishedSetting<bool>::Subscription m_onboardingSubscription;
};

} // namespace murmelo
