#pragma once

#include "Cloud/SharedBackendError.h"
#include "Cloud/UrlError.h"
#include "SharedAuth/SharedEmailAuthError.h"

#include <QString>

namespace murmelo {

// The e-mail sign-in rules shared with the account manager.
class SharedEmailAuthCore {
public:
    SharedEmailAuthCore() = delete;

    static QString pendingMessage();

    // A failure caused by missing connectivity: networkUnavailable, or a transport
    // failure whose URL error code is one of the seven offline codes.
    static bool isExpectedOfflineTransportError(SharedEmailAuthError error);
    static bool isExpectedOfflineTransportError(UrlErrorCode code);
    static bool isExpectedOfflineTransportError(const SharedBackendError &error);
};

// The intent of an e-mail sign-in request.
enum class SharedEmailAuthFlowIntent { standard };

std::optional<QString> flowValue(SharedEmailAuthFlowIntent intent);
std::optional<QString> sessionID(SharedEmailAuthFlowIntent intent);
bool preservesPendingMarketingDOI(SharedEmailAuthFlowIntent intent);

// A snapshot of a signed-in session for the durability check. Holds credentials:
// never logged, shown or written by this type.
struct SharedSessionDurabilityRecord {
    QString userID;
    QString accessToken;
    QString refreshToken;

    bool operator==(const SharedSessionDurabilityRecord &) const = default;
};

} // namespace murmelo
