#include "Support/LogCategory.h"

namespace murmelo {

std::optional<LogLevel> logLevelFromRaw(int raw)
{
    if (raw < int(LogLevel::debug) || raw > int(LogLevel::fault))
        return std::nullopt;
    return LogLevel(raw);
}

} // namespace murmelo
