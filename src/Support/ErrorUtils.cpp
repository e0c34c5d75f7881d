#include "Support/ErrorUtils.h"

namespace murmelo::ErrorUtils {

bool isCancellationError(QNetworkReply::NetworkError code)
{
    return code == QNetworkReply::OperationCanceledError;
}

bool isCancelledDescription(const QString &description)
{
    return description.trimmed().toLower() == QLatin1String("cancelled");
}

} // namespace murmelo::ErrorUtils
