#include "SharedAuth/SharedEmailAuthCore.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(SharedEmailAuthError, TextsCodesAndOperationalFlags)
{
    using E = SharedEmailAuthError;
    const struct {
        E error;
        const char *message;
        const char *code;
        bool operational;
    } cases[] = {
        {E::missingEmail, "Enter your email address first.", "missing_email", false},
        {E::invalidEmail, "Enter a valid email address.", "invalid_email", false},
        {E::missingCode, "Enter the six-digit code from your email.", "missing_code", false},
        {E::invalidCode, "That code didn't work. Check the code and try again.", "invalid_code", false},
        {E::expiredCode, "That code expired. Request a new one and try again.", "otp_expired", false},
        {E::invalidOrExpiredLink, "That sign-in link is no longer valid. Request a new email and try again.",
            "invalid_or_expired_link", false},
        {E::emailUnavailable, "Email sign-in is temporarily unavailable.", "email_unavailable", true},
        {E::networkUnavailable,
            "Murmelo couldn't reach the sign-in service right now. Check your connection and try again.",
            "offline_transport", true},
        {E::serviceUnavailable, "Couldn't start sign-in right now. Try again in a moment.",
            "service_unavailable", true},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(userMessage(entry.error), QString::fromUtf8(entry.message));
        EXPECT_EQ(errorDescription(entry.error), QString::fromUtf8(entry.message));
        EXPECT_EQ(observabilityCode(entry.error), QString::fromUtf8(entry.code));
        EXPECT_EQ(isOperationalFailure(entry.error), entry.operational) << entry.code;
    }
    EXPECT_EQ(SharedEmailAuthCore::pendingMessage(),
        QStringLiteral("Check your email for a code or sign-in link."));
}

TEST(SharedEmailAuthCore, OfflineTransportErrors)
{
    EXPECT_TRUE(
        SharedEmailAuthCore::isExpectedOfflineTransportError(SharedEmailAuthError::networkUnavailable));
    EXPECT_FALSE(
        SharedEmailAuthCore::isExpectedOfflineTransportError(SharedEmailAuthError::serviceUnavailable));
    EXPECT_FALSE(
        SharedEmailAuthCore::isExpectedOfflineTransportError(SharedEmailAuthError::emailUnavailable));
    for (const UrlErrorCode code : enumAllValues<UrlErrorCode>()) {
        const bool offline = code == UrlErrorCode::notConnectedToInternet
            || code == UrlErrorCode::networkConnectionLost || code == UrlErrorCode::timedOut
            || code == UrlErrorCode::secureConnectionFailed
            || code == UrlErrorCode::serverCertificateUntrusted
            || code == UrlErrorCode::clientCertificateRejected
            || code == UrlErrorCode::serverCertificateHasBadDate;
        EXPECT_EQ(SharedEmailAuthCore::isExpectedOfflineTransportError(code), offline)
            << enumToString(code).toStdString();
        EXPECT_EQ(SharedEmailAuthCore::isExpectedOfflineTransportError(SharedBackendError(UrlError {code})),
            offline);
    }
    EXPECT_FALSE(SharedEmailAuthCore::isExpectedOfflineTransportError(
        SharedBackendError(SharedCurlHTTPTransportError {QStringLiteral("timed out")})));
}

TEST(SharedEmailAuthCore, FlowIntentAndSessionRecord)
{
    EXPECT_FALSE(flowValue(SharedEmailAuthFlowIntent::standard).has_value());
    EXPECT_FALSE(sessionID(SharedEmailAuthFlowIntent::standard).has_value());
    EXPECT_FALSE(preservesPendingMarketingDOI(SharedEmailAuthFlowIntent::standard));
    const SharedSessionDurabilityRecord a {QStringLiteral("u"), QStringLiteral("a"), QStringLiteral("r1")};
    const SharedSessionDurabilityRecord b {QStringLiteral("u"), QStringLiteral("a"), QStringLiteral("r2")};
    EXPECT_NE(a, b);
    EXPECT_EQ(
        a, (SharedSessionDurabilityRecord {QStringLiteral("u"), QStringLiteral("a"), QStringLiteral("r1")}));
}

} // namespace
} // namespace murmelo
