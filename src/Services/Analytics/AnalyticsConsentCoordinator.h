#pragma once

#include <QObject>

namespace murmelo {

// Keeps product analytics and crash reporting in line with the user's consent.
class AnalyticsConsentCoordinator : public QObject {
    Q_OBJECT
public:
    explicit AnalyticsConsentCoordinator(QObject *parent = nullptr);
};

} // namespace murmelo
