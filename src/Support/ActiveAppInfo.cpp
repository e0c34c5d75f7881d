#include "Support/ActiveAppInfo.h"

namespace murmelo {

std::optional<QString> ActiveAppInfo::normalizedBundleIdentifier() const
{
    if (!bundleIdentifier)
        return std::nullopt;
    const QString trimmed = bundleIdentifier->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.toLower();
}

QString ActiveAppInfo::normalizedAppName() const
{
    const QString trimmed = appDisplayName.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("unknown") : trimmed.toLower();
}

QString ActiveAppInfo::stableKey() const
{
    if (const auto identifier = normalizedBundleIdentifier())
        return QStringLiteral("bundle:") + *identifier;
    if (detectionStatus == ActiveAppDetectionStatus::unresolved)
        return QStringLiteral("unresolved");
    return QStringLiteral("name:") + normalizedAppName();
}

QString ActiveAppInfo::destinationOutcome() const
{
    if (detectionStatus == ActiveAppDetectionStatus::confirmed)
        return QStringLiteral("success");
    return enumToString(detectionStatus);
}

} // namespace murmelo
