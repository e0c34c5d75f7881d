#include "Support/ErrorUtils.h"

#include "Services/Analytics/ErrorReporting/CrashReportingService.h"

namespace murmelo::ErrorUtils {

bool isCancellationError(QNetworkReply::NetworkError code)
{
    return code == QNetworkReply::OperationCanceledError;
}

bool isCancelledDescription(const QString &description)
{
    return description.trimmed().toLower() == QLatin1String("cancelled");
}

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
