#pragma once

#include "Platform/KeychainStore.h"

namespace murmelo {

// The keychain calls over the Secret Service (libsecret), one schema with the
// attributes "service" and "account" in the default collection. A lookup that must
// not involve the user searches without unlocking, so a locked item answers
// interactionNotAllowed instead of raising a prompt; otherwise locked items are
// unlocked first, and a refused prompt answers userCanceled. There is no plain-text
// fallback: without a Secret Service every call answers notAvailable.
//
// Each call blocks until the service answers; never call from the GUI thread.
KeychainStore::SecItemClient makeLibsecretSecItemClient();

} // namespace murmelo
