#include "Cloud/AuthManager.h"

namespace murmelo {

AuthManager &AuthManager::shared()
{
    static AuthManager *manager = new AuthManager; // lives until the process ends
    return *manager;
}

} // namespace murmelo
