#include "SharedAuth/SharedEmailAuthError.h"

namespace murmelo {

namespace {

struct ErrorTexts {
    const char *message;
    const char *code;
    bool operational;
};

ErrorTexts texts(SharedEmailAuthError error)
{
    switch (error) {
    case SharedEmailAuthError::missingEmail:
        return {"Enter your email address first.", "missing_email", false};
    case SharedEmailAuthError::invalidEmail:
        return {"Enter a valid email address.", "invalid_email", false};
    case SharedEmailAuthError::missingCode:
        return {"Enter the six-digit code from your email.", "missing_code", false};
    case SharedEmailAuthError::invalidCode:
        return {"That code didn't work. Check the code and try again.", "invalid_code", false};
    case SharedEmailAuthError::expiredCode:
        return {"That code expired. Request a new one and try again.", "otp_expired", false};
    case SharedEmailAuthError::invalidOrExpiredLink:
        return {"That sign-in link is no longer valid. Request a new email and try again.",
            "invalid_or_expired_link", false};
    case SharedEmailAuthError::emailUnavailable:
        return {"Email sign-in is temporarily unavailable.", "email_unavailable", true};
    case SharedEmailAuthError::networkUnavailable:
        return {"Murmelo couldn't reach the sign-in service right now. Check your connection and try again.",
            "offline_transport", true};
    case SharedEmailAuthError::serviceUnavailable:
        break;
    }
    return {"Couldn't start sign-in right now. Try again in a moment.", "service_unavailable", true};
}

} // namespace

QString userMessage(SharedEmailAuthError error)
{
    return QString::fromUtf8(texts(error).message);
}

std::optional<QString> errorDescription(SharedEmailAuthError error)
{
    return userMessage(error);
}

QString observabilityCode(SharedEmailAuthError error)
{
    return QString::fromUtf8(texts(error).code);
}

bool isOperationalFailure(SharedEmailAuthError error)
{
    return texts(error).operational;
}

} // namespace murmelo
