#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// When an added item may be read. Linux keyrings have no such classes; the value
// stays part of the descriptor so that callers choose the same presets everywhere.
enum class KeychainAccessibility { afterFirstUnlockThisDeviceOnly };

// Whether the application's default access group is named in queries.
struct KeychainAccessGroup {
    enum Value { none, applicationDefault };

    constexpr KeychainAccessGroup(Value value = none)
        : value(value)
    {
    }
    constexpr operator Value() const { return value; }

    // The group an application-default descriptor names. Keyrings on Linux have no
    // access groups, so there is never one.
    static std::optional<QString> resolveApplicationDefault();

    Value value;
};

// Names one generic-password item: its service and account, and where and how it is
// stored.
struct KeychainItemDescriptor {
    QString service;
    QString account;
    std::optional<KeychainAccessibility> accessible = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
    KeychainAccessGroup accessGroup = KeychainAccessGroup::applicationDefault;
    bool useDataProtectionKeychain = true;

    static KeychainItemDescriptor standard(const QString &service, const QString &account);
    static KeychainItemDescriptor dataProtectionWithoutAccessGroup(
        const QString &service, const QString &account);
    // An item stored the older way: no accessibility, no access group, no
    // data-protection flag. On Linux it addresses the same keyring items.
    static KeychainItemDescriptor legacy(const QString &service, const QString &account);

    // "service=…, account=…, use_data_protection=true|false, access_group=…" for logs.
    QString description() const;

    bool operator==(const KeychainItemDescriptor &other) const
    {
        return service == other.service && account == other.account && accessible == other.accessible
            && accessGroup.value == other.accessGroup.value
            && useDataProtectionKeychain == other.useDataProtectionKeychain;
    }
};

} // namespace murmelo
