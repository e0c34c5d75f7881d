// Runs one keychain operation through the live store and prints its outcome, so that
// the Secret Service tests can drive a real keyring on a private session bus from a
// process of its own (libsecret's bus connection lives as long as the process).
//
//   murmelo-keychain-probe read   <service> <account> allow|fail   -> "none" | "data <hex>" | "error
//   <status>" murmelo-keychain-probe save   <service> <account> <hex>        -> "ok" | "error <status>"
//   murmelo-keychain-probe delete <service> <account> allow|fail   -> "ok" | "error <status>"
//   murmelo-keychain-probe count  <service> <account>              -> "<items found, locked or not>"
//   murmelo-keychain-probe lock                                   -> "ok" | "error <message>"

#include "Platform/KeychainStore.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstring>

using namespace murmelo;

namespace {

int usage()
{
    std::fputs("usage: murmelo-keychain-probe read|save|delete|count|lock ...\n", stderr);
    return 2;
}

void print(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

QByteArray errorLine(const KeychainStore::KeychainError &error)
{
    return "error " + QByteArray::number(error.status);
}

KeychainStore::AuthenticationUIPolicy policyOf(const char *text)
{
    return std::strcmp(text, "fail") == 0 ? KeychainStore::AuthenticationUIPolicy::fail
                                          : KeychainStore::AuthenticationUIPolicy::allow;
}

int lockDefaultCollection()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    SecretCollection *collection = service ? secret_collection_for_alias_sync(service,
                                       SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)
                                           : nullptr;
    if (collection) {
        GList *objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        g_object_unref(collection);
    }
    if (service)
        g_object_unref(service);
    if (error) {
        print(QByteArray("error ") + error->message);
        g_error_free(error);
        return 1;
    }
    print("ok");
    return 0;
}

int countItems(const char *service, const char *account)
{
    KeychainQuery query;
    query.service = QString::fromUtf8(service);
    query.account = QString::fromUtf8(account);
    query.authenticationContext = KeychainQuery::AuthenticationContext {true};
    // A lookup without data never unlocks; a locked item still answers as found (locked).
    QVariant result;
    const OSStatus status = KeychainStore::SecItemClient::live().copyMatching(query, &result);
    if (status == KeychainStatus::itemNotFound)
        print("0");
    else if (status == KeychainStatus::success || status == KeychainStatus::interactionNotAllowed)
        print("1");
    else
        print("error " + QByteArray::number(status));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const QByteArray operation = argv[1];
    if (operation == "lock")
        return lockDefaultCollection();
    if (argc < 4)
        return usage();
    const KeychainItemDescriptor descriptor
        = KeychainItemDescriptor::standard(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    const KeychainStore &store = KeychainStore::shared();

    if (operation == "count")
        return countItems(argv[2], argv[3]);
    if (argc < 5)
        return usage();
    if (operation == "read") {
        const auto result = store.read(descriptor, policyOf(argv[4]));
        if (!result)
            print(errorLine(result.error()));
        else if (!*result)
            print("none");
        else
            print("data " + (*result)->toHex());
        return 0;
    }
    if (operation == "save") {
        const auto result = store.save(QByteArray::fromHex(argv[4]), descriptor);
        print(result ? QByteArray("ok") : errorLine(result.error()));
        return 0;
    }
    if (operation == "delete") {
        const auto result = store.deleteItem(descriptor, policyOf(argv[4]));
        print(result ? QByteArray("ok") : errorLine(result.error()));
        return 0;
    }
    return usage();
}
