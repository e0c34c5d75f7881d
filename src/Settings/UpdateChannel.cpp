#include "Settings/UpdateChannel.h"

namespace murmelo {

QString displayName(UpdateChannel channel)
{
    return channel == UpdateChannel::beta ? QStringLiteral("Beta") : QStringLiteral("Stable");
}

} // namespace murmelo
