#include "UI/Sidebar/IOSShareLinkPreloader.h"

#include "Support/Logger.h"

namespace murmelo {

IOSShareLinkPreloader &IOSShareLinkPreloader::shared()
{
    static auto *preloader = new IOSShareLinkPreloader;
    return *preloader;
}

void IOSShareLinkPreloader::begin()
{
    if (m_started)
        return;
    m_started = true;
    Logger::debug(QStringLiteral("Share-link preloader started; no share-link route in this build"), LogCategory::ui);
}

} // namespace murmelo
