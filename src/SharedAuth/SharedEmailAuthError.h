#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// Why an e-mail sign-in step failed, with the sentence the user sees.
enum class SharedEmailAuthError {
    missingEmail,
    invalidEmail,
    missingCode,
    invalidCode,
    expiredCode,
    invalidOrExpiredLink,
    emailUnavailable,
    networkUnavailable,
    serviceUnavailable,
};

QString userMessage(SharedEmailAuthError error);
// Equal to the user message for every case.
std::optional<QString> errorDescription(SharedEmailAuthError error);
// The snake_case code for logs, diagnostics and analytics.
QString observabilityCode(SharedEmailAuthError error);
// True when the fault lies with the sign-in service or the connection, not the input.
bool isOperationalFailure(SharedEmailAuthError error);

} // namespace murmelo
