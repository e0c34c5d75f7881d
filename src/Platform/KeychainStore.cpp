#include "Platform/KeychainStore.h"

#include "Platform/linux/LibsecretSecItemClient.h"

namespace murmelo {

namespace {

tl::unexpected<KeychainStore::KeychainError> failure(OSStatus status)
{
    return tl::unexpected(KeychainStore::KeychainError {status});
}

KeychainQuery dataChange(const QByteArray &data)
{
    KeychainQuery change;
    change.valueData = data;
    return change;
}

} // namespace

const KeychainStore::SecItemClient &KeychainStore::SecItemClient::live()
{
    static const SecItemClient *const client = new SecItemClient(makeLibsecretSecItemClient());
    return *client;
}

QString KeychainStore::KeychainError::message() const
{
    return QStringLiteral("Keychain operation failed (status=%1, message=%2).")
        .arg(QString::number(status), errorMessage(status));
}

KeychainStore::KeychainStore(std::optional<SecItemClient> secItemClient)
    : m_configuredSecItemClient(std::move(secItemClient))
{
}

const KeychainStore &KeychainStore::shared()
{
    static const KeychainStore *const store = new KeychainStore;
    return *store;
}

const KeychainStore::SecItemClient &KeychainStore::secItemClient() const
{
    return m_configuredSecItemClient ? *m_configuredSecItemClient : SecItemClient::live();
}

KeychainQuery KeychainStore::baseQuery(const KeychainItemDescriptor &descriptor)
{
    KeychainQuery base;
    base.itemClass = KeychainQuery::ItemClass::genericPassword;
    base.service = descriptor.service;
    base.account = descriptor.account;
    if (descriptor.useDataProtectionKeychain)
        base.useDataProtectionKeychain = true;
    if (descriptor.accessGroup == KeychainAccessGroup::applicationDefault) {
        const auto group = KeychainAccessGroup::resolveApplicationDefault();
        if (group && !group->isEmpty())
            base.accessGroup = *group;
    }
    return base;
}

KeychainQuery KeychainStore::query(
    const KeychainItemDescriptor &descriptor, AuthenticationUIPolicy authenticationUIPolicy)
{
    KeychainQuery lookup = baseQuery(descriptor);
    if (authenticationUIPolicy == AuthenticationUIPolicy::fail)
        lookup.authenticationContext = KeychainQuery::AuthenticationContext {true};
    return lookup;
}

KeychainQuery KeychainStore::readQuery(
    const KeychainItemDescriptor &descriptor, AuthenticationUIPolicy authenticationUIPolicy)
{
    KeychainQuery read = query(descriptor, authenticationUIPolicy);
    read.returnData = true;
    read.matchLimit = KeychainQuery::MatchLimit::one;
    return read;
}

KeychainStore::Result<std::optional<QByteArray>> KeychainStore::read(
    const KeychainItemDescriptor &descriptor, AuthenticationUIPolicy authenticationUIPolicy) const
{
    QVariant result;
    const OSStatus status
        = secItemClient().copyMatching(readQuery(descriptor, authenticationUIPolicy), &result);
    if (status == KeychainStatus::itemNotFound)
        return std::optional<QByteArray>();
    if (status != KeychainStatus::success)
        return failure(status);
    if (result.metaType() != QMetaType::fromType<QByteArray>())
        return failure(KeychainStatus::decode);
    return std::optional<QByteArray>(result.toByteArray());
}

KeychainStore::Result<void> KeychainStore::save(
    const QByteArray &data, const KeychainItemDescriptor &descriptor) const
{
    const SecItemClient &client = secItemClient();
    OSStatus status = client.update(baseQuery(descriptor), dataChange(data));
    if (status == KeychainStatus::success)
        return {};
    if (status != KeychainStatus::itemNotFound)
        return failure(status);

    // Only a newly added item receives the accessibility; an update never changes it.
    KeychainQuery attributes = baseQuery(descriptor);
    attributes.valueData = data;
    attributes.accessible = descriptor.accessible;
    status = client.add(attributes, nullptr);
    // Another writer added the item between the update and the add.
    if (status == KeychainStatus::duplicateItem)
        status = client.update(baseQuery(descriptor), dataChange(data));
    if (status != KeychainStatus::success)
        return failure(status);
    return {};
}

KeychainStore::Result<void> KeychainStore::deleteItem(
    const KeychainItemDescriptor &descriptor, AuthenticationUIPolicy authenticationUIPolicy) const
{
    const OSStatus status = secItemClient().deleteItem(query(descriptor, authenticationUIPolicy));
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound)
        return {};
    return failure(status);
}

QString KeychainStore::errorMessage(OSStatus status)
{
    switch (status) {
    case KeychainStatus::success:
        return QStringLiteral("No error.");
    case KeychainStatus::userCanceled:
        return QStringLiteral("The user cancelled the operation.");
    case KeychainStatus::notAvailable:
        return QStringLiteral("No keyring service is available.");
    case KeychainStatus::duplicateItem:
        return QStringLiteral("The item already exists in the keyring.");
    case KeychainStatus::itemNotFound:
        return QStringLiteral("The item could not be found in the keyring.");
    case KeychainStatus::interactionNotAllowed:
        return QStringLiteral("The keyring is locked and user interaction is not allowed.");
    case KeychainStatus::interactionRequired:
        return QStringLiteral("User interaction is required.");
    case KeychainStatus::decode:
        return QStringLiteral("The keyring returned no data for the item.");
    case KeychainStatus::internal:
        return QStringLiteral("The keyring service reported an error.");
    default:
        return QStringLiteral("OSStatus ") + QString::number(status);
    }
}

bool KeychainStore::isMissingEntitlement(OSStatus status)
{
    return status == KeychainStatus::missingEntitlement;
}

bool KeychainStore::isMissingEntitlementError(const KeychainError &error)
{
    return isMissingEntitlement(error.status);
}

bool KeychainStore::isInteractionStatus(OSStatus status)
{
    return status == KeychainStatus::userCanceled || status == KeychainStatus::interactionNotAllowed
        || status == KeychainStatus::interactionRequired;
}

} // namespace murmelo
