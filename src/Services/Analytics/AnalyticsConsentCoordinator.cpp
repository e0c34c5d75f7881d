#include "Services/Analytics/AnalyticsConsentCoordinator.h"

namespace murmelo {

AnalyticsConsentCoordinator::AnalyticsConsentCoordinator(QObject *parent) : QObject(parent) {}

} // namespace murmelo
