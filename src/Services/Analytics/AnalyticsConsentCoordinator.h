#pragma once

#include <QObject>

namespace murmelo {

// Keeps product analytics and crash reporting in line with the user's consent.
class SettingsManager;

class AnalyticsConsentCoordinator : public QObject {
    Q_OBJECT
public:
    explicit AnalyticsConsentCoordinator(SettingsManager &settings, QObject *parent = nullptr);

    SettingsManager &settings() const { return m_settings; }

private:
    SettingsManager &m_settings;
};

} // namespace murmelo
