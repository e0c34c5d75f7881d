#pragma once

#include "Platform/KeychainItemDescriptor.h"
#include "Platform/KeychainQuery.h"
#include "Platform/KeychainStatus.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <tl/expected.hpp>

#include <functional>
#include <optional>

namespace murmelo {

// The one wrapper over the user's keyring: reads, saves and deletes generic-password
// items named by a KeychainItemDescriptor, and turns every status into a result or a
// KeychainError. A store is a plain value; every call goes through its SecItemClient
// (an injected one, or the live Secret Service client). Nothing is cached.
//
// The operations block for the length of the keyring call and may run on any thread:
// callers that must not block the GUI thread call them from a worker.
class KeychainStore {
public:
    // The four keyring calls every operation goes through. A result slot receives the
    // item's data as a QByteArray; anything else stands for a result of another kind.
    struct SecItemClient {
        std::function<OSStatus(const KeychainQuery &query, QVariant *result)> copyMatching;
        std::function<OSStatus(const KeychainQuery &attributes, QVariant *result)> add;
        std::function<OSStatus(const KeychainQuery &query, const KeychainQuery &attributesToChange)> update;
        std::function<OSStatus(const KeychainQuery &query)> deleteItem;

        // Speaks to the Secret Service of the session bus; built once, on first use.
        static const SecItemClient &live();
    };

    // Whether a lookup may ask the user (to unlock the keyring) before it answers.
    enum class AuthenticationUIPolicy { allow, fail };

    struct KeychainError {
        OSStatus status = KeychainStatus::success;

        // "Keychain operation failed (status=…, message=…)."
        QString message() const;
        bool operator==(const KeychainError &) const = default;
    };

    template <typename T> using Result = tl::expected<T, KeychainError>;

    explicit KeychainStore(std::optional<SecItemClient> secItemClient = std::nullopt);

    // The process-wide store over the live client.
    static const KeychainStore &shared();

    // The client in force: the configured one, else the live one.
    const SecItemClient &secItemClient() const;

    // The item's data, or none when there is no such item.
    Result<std::optional<QByteArray>> read(const KeychainItemDescriptor &descriptor,
        AuthenticationUIPolicy authenticationUIPolicy = AuthenticationUIPolicy::allow) const;
    // Creates the item or replaces its data.
    Result<void> save(const QByteArray &data, const KeychainItemDescriptor &descriptor) const;
    // Deleting an item that does not exist succeeds.
    Result<void> deleteItem(const KeychainItemDescriptor &descriptor,
        AuthenticationUIPolicy authenticationUIPolicy = AuthenticationUIPolicy::allow) const;

    // The identity dictionary: class, service, account, the data-protection flag when
    // set and the access group when one resolves.
    static KeychainQuery baseQuery(const KeychainItemDescriptor &descriptor);
    // The identity plus, with the policy `fail`, a context that never involves the user.
    static KeychainQuery query(
        const KeychainItemDescriptor &descriptor, AuthenticationUIPolicy authenticationUIPolicy);
    // The lookup dictionary asking for the data of one item.
    static KeychainQuery readQuery(
        const KeychainItemDescriptor &descriptor, AuthenticationUIPolicy authenticationUIPolicy);

    // The status's text, or "OSStatus " and the number when there is none.
    static QString errorMessage(OSStatus status);
    static bool isMissingEntitlement(OSStatus status);
    static bool isMissingEntitlementError(const KeychainError &error);
    template <typename OtherError> static bool isMissingEntitlementError(const OtherError &) { return false; }
    // A refused or impossible user interaction (cancelled, not allowed, required).
    static bool isInteractionStatus(OSStatus status);

private:
    std::optional<SecItemClient> m_configuredSecItemClient;
};

} // namespace murmelo
