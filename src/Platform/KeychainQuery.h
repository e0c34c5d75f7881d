#pragma once

#include "Platform/KeychainItemDescriptor.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace murmelo {

// The attribute dictionary a keychain call takes: an item's identity, what to return
// and, for an add or an update, the data and accessibility to store. An attribute
// that is absent is left out of the call altogether (absent is not false).
struct KeychainQuery {
    enum class ItemClass { genericPassword };
    enum class MatchLimit { one };

    // Stands for a lookup context that must never involve the user.
    struct AuthenticationContext {
        bool interactionNotAllowed = false;
        bool operator==(const AuthenticationContext &) const = default;
    };

    std::optional<ItemClass> itemClass;
    std::optional<QString> service;
    std::optional<QString> account;
    std::optional<bool> useDataProtectionKeychain;
    std::optional<QString> accessGroup;
    std::optional<AuthenticationContext> authenticationContext;
    std::optional<bool> returnData;
    std::optional<MatchLimit> matchLimit;
    std::optional<QByteArray> valueData;
    std::optional<KeychainAccessibility> accessible;

    // Whether the keyring may ask the user (to unlock) before it answers.
    bool allowsInteraction() const
    {
        return !authenticationContext || !authenticationContext->interactionNotAllowed;
    }

    bool operator==(const KeychainQuery &) const = default;
};

} // namespace murmelo
