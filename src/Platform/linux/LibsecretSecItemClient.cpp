#include "Platform/linux/LibsecretSecItemClient.h"

#include <libsecret/secret.h>

#include <memory>

namespace murmelo {

namespace {

const SecretSchema &itemSchema()
{
    static const SecretSchema schema = {"app.murmelo.Murmelo.Keychain", SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    return schema;
}

constexpr char contentType[] = "application/octet-stream";

struct ErrorDeleter {
    void operator()(GError *error) const { g_error_free(error); }
};
struct HashTableDeleter {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct ItemListDeleter {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};
struct ValueDeleter {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using ItemsPtr = std::unique_ptr<GList, ItemListDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

OSStatus statusOfError(const GError *error, bool interactive)
{
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return KeychainStatus::userCanceled;
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return KeychainStatus::itemNotFound;
        case SECRET_ERROR_IS_LOCKED:
            return interactive ? KeychainStatus::userCanceled : KeychainStatus::interactionNotAllowed;
        default:
            return KeychainStatus::internal;
        }
    }
    // Bus or service missing, or the service gone away.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return KeychainStatus::notAvailable;
    return KeychainStatus::internal;
}

struct Connection {
    SecretService *service = nullptr; // owned by libsecret's shared instance cache
    OSStatus status = KeychainStatus::success;
};

Connection connectToService()
{
    GError *rawError = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError);
    if (!service) {
        ErrorPtr error(rawError);
        return {nullptr, error ? statusOfError(error.get(), false) : KeychainStatus::notAvailable};
    }
    return {service, KeychainStatus::success};
}

struct ServiceRef {
    void operator()(SecretService *service) const { g_object_unref(service); }
};
using ServicePtr = std::unique_ptr<SecretService, ServiceRef>;

AttributesPtr attributesOf(const KeychainQuery &query)
{
    const QByteArray service = query.service.value_or(QString()).toUtf8();
    const QByteArray account = query.account.value_or(QString()).toUtf8();
    return AttributesPtr(secret_attributes_build(
        &itemSchema(), "service", service.constData(), "account", account.constData(), nullptr));
}

// The item a query names, unlocked when it may be. Locked items that stay locked
// answer userCanceled (a refused unlock) or interactionNotAllowed (no unlock tried).
struct Found {
    ServicePtr service;
    ItemsPtr items;
    SecretItem *item = nullptr;
    OSStatus status = KeychainStatus::success;
};

enum class Unlock { never, whenAllowed };

Found findItem(const KeychainQuery &query, bool loadSecret, Unlock unlock)
{
    Found found;
    Connection connection = connectToService();
    if (!connection.service) {
        found.status = connection.status;
        return found;
    }
    found.service.reset(connection.service);

    const bool interactive = unlock == Unlock::whenAllowed && query.allowsInteraction();
    int flags = SECRET_SEARCH_ALL;
    if (loadSecret)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    if (interactive)
        flags |= SECRET_SEARCH_UNLOCK;

    const AttributesPtr attributes = attributesOf(query);
    GError *rawError = nullptr;
    GList *items = secret_service_search_sync(
        found.service.get(), &itemSchema(), attributes.get(), SecretSearchFlags(flags), nullptr, &rawError);
    if (rawError) {
        ErrorPtr error(rawError);
        found.status = statusOfError(error.get(), interactive);
        g_list_free_full(items, g_object_unref);
        return found;
    }
    found.items.reset(items);
    if (!items) {
        found.status = KeychainStatus::itemNotFound;
        return found;
    }
    if (unlock == Unlock::never) {
        found.item = static_cast<SecretItem *>(items->data);
        return found;
    }
    for (GList *entry = items; entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (!secret_item_get_locked(item)) {
            found.item = item;
            return found;
        }
    }
    found.status = interactive ? KeychainStatus::userCanceled : KeychainStatus::interactionNotAllowed;
    return found;
}

OSStatus copyMatching(const KeychainQuery &query, QVariant *result)
{
    const bool wantsData = query.returnData.value_or(false);
    const Found found = findItem(query, wantsData, Unlock::whenAllowed);
    if (found.status != KeychainStatus::success)
        return found.status;
    if (wantsData && result) {
        // No secret loaded leaves the result empty; the store reports it as undecodable.
        const ValuePtr value(secret_item_get_secret(found.item));
        if (value) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value.get(), &length);
            *result = QByteArray(bytes, qsizetype(length));
        }
    }
    return KeychainStatus::success;
}

QString labelOf(const KeychainQuery &attributes)
{
    return QStringLiteral("Murmelo: %1 (%2)")
        .arg(attributes.service.value_or(QString()), attributes.account.value_or(QString()));
}

OSStatus add(const KeychainQuery &attributes, QVariant *)
{
    // Finding the item needs no unlock, so an add never prompts for it.
    const Found existing = findItem(attributes, false, Unlock::never);
    if (existing.status == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    if (existing.status != KeychainStatus::itemNotFound)
        return existing.status;

    const QByteArray data = attributes.valueData.value_or(QByteArray());
    const ValuePtr value(secret_value_new(data.constData(), gssize(data.size()), contentType));
    const AttributesPtr itemAttributes = attributesOf(attributes);
    const QByteArray label = labelOf(attributes).toUtf8();
    GError *rawError = nullptr;
    const gboolean stored = secret_service_store_sync(existing.service.get(), &itemSchema(),
        itemAttributes.get(), SECRET_COLLECTION_DEFAULT, label.constData(), value.get(), nullptr, &rawError);
    if (!stored) {
        ErrorPtr error(rawError);
        return error ? statusOfError(error.get(), true) : KeychainStatus::userCanceled;
    }
    return KeychainStatus::success;
}

OSStatus update(const KeychainQuery &query, const KeychainQuery &attributesToChange)
{
    const Found found = findItem(query, false, Unlock::whenAllowed);
    if (found.status != KeychainStatus::success)
        return found.status;
    if (!attributesToChange.valueData)
        return KeychainStatus::success;
    const QByteArray &data = *attributesToChange.valueData;
    const ValuePtr value(secret_value_new(data.constData(), gssize(data.size()), contentType));
    GError *rawError = nullptr;
    if (!secret_item_set_secret_sync(found.item, value.get(), nullptr, &rawError)) {
        ErrorPtr error(rawError);
        return statusOfError(error.get(), query.allowsInteraction());
    }
    return KeychainStatus::success;
}

OSStatus deleteItem(const KeychainQuery &query)
{
    const Found found = findItem(query, false, Unlock::whenAllowed);
    if (found.status != KeychainStatus::success)
        return found.status;
    for (GList *entry = found.items.get(); entry; entry = entry->next) {
        GError *rawError = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem *>(entry->data), nullptr, &rawError)) {
            ErrorPtr error(rawError);
            return statusOfError(error.get(), query.allowsInteraction());
        }
    }
    return KeychainStatus::success;
}

} // namespace

KeychainStore::SecItemClient makeLibsecretSecItemClient()
{
    return {copyMatching, add, update, deleteItem};
}

} // namespace murmelo
