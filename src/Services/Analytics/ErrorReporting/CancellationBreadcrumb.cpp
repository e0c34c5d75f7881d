#include "Services/Analytics/ErrorReporting/CancellationBreadcrumb.h"

#include "Services/Analytics/ErrorReporting/CrashReportingService.h"

namespace murmelo::ErrorUtils {

void addCancellationBreadcrumb(const QString &message, const QString &category)
{
    addCancellationBreadcrumb(message, category, CrashReportingService::shared());
}

void addCancellationBreadcrumb(
    const QString &message, const QString &category, CrashReportingService &service)
{
    service.addBreadcrumb(category, message, CrashReportLevel::info, QVariantMap());
}

} // namespace murmelo::ErrorUtils
