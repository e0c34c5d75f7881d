#include "Services/Audio/Capture/SessionStatus.h"

#include "Support/Logger.h"

namespace murmelo {

SessionStatus decodeSessionStatus(const QString &stored)
{
    if (const auto status = enumFromString<SessionStatus>(stored))
        return *status;
    if (stored == QLatin1String("partial"))
        return SessionStatus::active;
    Logger::warning(QStringLiteral("Unknown manifest status '%1'; treating as error").arg(stored), LogCategory::audio);
    return SessionStatus::error;
}

} // namespace murmelo
