#include "Settings/RewriteBackendSelection.h"

namespace murmelo {

bool isCloud(RewriteBackendSelection backend)
{
    return backend == RewriteBackendSelection::cloud;
}

QString displayName(RewriteBackendSelection backend)
{
    return isCloud(backend) ? QStringLiteral("Cloud") : QStringLiteral("Local");
}

RewriteBackendSelection rewriteBackendFromStoredValue(const std::optional<QString> &stored)
{
    const QString text = stored.value_or(QString()).trimmed();
    if (text == QLatin1String("cloud_cerebras") || text == QLatin1String("cloud_groq"))
        return RewriteBackendSelection::cloud;
    return RewriteBackendSelection::localMLX;
}

} // namespace murmelo
