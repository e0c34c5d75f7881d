#include "Platform/KeychainStore.h"
#include "Platform/fakes/FakeSecItemClient.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Function = FakeSecItemClient::Function;
using Policy = KeychainStore::AuthenticationUIPolicy;

const QString service = QStringLiteral("app.murmelo.Murmelo.session");
const QString account = QStringLiteral("default");

KeychainQuery expectedBase(bool dataProtection)
{
    KeychainQuery query;
    query.itemClass = KeychainQuery::ItemClass::genericPassword;
    query.service = service;
    query.account = account;
    if (dataProtection)
        query.useDataProtectionKeychain = true;
    return query;
}

KeychainQuery withData(KeychainQuery query, const QByteArray &data)
{
    query.valueData = data;
    return query;
}

KeychainQuery dataChange(const QByteArray &data)
{
    KeychainQuery change;
    change.valueData = data;
    return change;
}

TEST(KeychainItemDescriptorTest, PresetsAndTheirLogText)
{
    struct Case {
        const char *name;
        KeychainItemDescriptor descriptor;
        std::optional<KeychainAccessibility> accessible;
        KeychainAccessGroup::Value group;
        bool dataProtection;
        const char *description;
    };
    const auto after = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
    const Case cases[] = {
        {"memberwise defaults", KeychainItemDescriptor {service, account}, after,
            KeychainAccessGroup::applicationDefault, true,
            "service=app.murmelo.Murmelo.session, account=default, use_data_protection=true, "
            "access_group=applicationDefault-unresolved"},
        {"standard", KeychainItemDescriptor::standard(service, account), after,
            KeychainAccessGroup::applicationDefault, true,
            "service=app.murmelo.Murmelo.session, account=default, use_data_protection=true, "
            "access_group=applicationDefault-unresolved"},
        {"data protection without access group",
            KeychainItemDescriptor::dataProtectionWithoutAccessGroup(service, account), after,
            KeychainAccessGroup::none, true,
            "service=app.murmelo.Murmelo.session, account=default, use_data_protection=true, "
            "access_group=none"},
        {"legacy", KeychainItemDescriptor::legacy(service, account), std::nullopt, KeychainAccessGroup::none,
            false,
            "service=app.murmelo.Murmelo.session, account=default, use_data_protection=false, "
            "access_group=none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.descriptor.service, service);
        EXPECT_EQ(c.descriptor.account, account);
        EXPECT_EQ(c.descriptor.accessible, c.accessible);
        EXPECT_EQ(c.descriptor.accessGroup.value, c.group);
        EXPECT_EQ(c.descriptor.useDataProtectionKeychain, c.dataProtection);
        EXPECT_EQ(c.descriptor.description(), QString::fromUtf8(c.description));
    }
    EXPECT_EQ(KeychainAccessGroup::resolveApplicationDefault(), std::nullopt);

    KeychainItemDescriptor withoutAccessibility = KeychainItemDescriptor::standard(service, account);
    withoutAccessibility.accessible.reset();
    EXPECT_NE(withoutAccessibility, KeychainItemDescriptor::standard(service, account));
    EXPECT_EQ(KeychainItemDescriptor::standard(service, account),
        KeychainItemDescriptor::standard(service, account));
}

TEST(KeychainStoreTest, QueriesCarryOnlyWhatTheDescriptorAndPolicyAsk)
{
    const auto standard = KeychainItemDescriptor::standard(service, account);
    const auto legacy = KeychainItemDescriptor::legacy(service, account);

    EXPECT_EQ(KeychainStore::baseQuery(standard), expectedBase(true));
    // Left out, not set to false; no access group resolves on this system.
    EXPECT_EQ(KeychainStore::baseQuery(legacy), expectedBase(false));
    EXPECT_FALSE(KeychainStore::baseQuery(standard).accessGroup.has_value());
    EXPECT_FALSE(KeychainStore::baseQuery(standard).authenticationContext.has_value());

    EXPECT_EQ(KeychainStore::query(standard, Policy::allow), expectedBase(true));
    KeychainQuery failLookup = expectedBase(true);
    failLookup.authenticationContext = KeychainQuery::AuthenticationContext {true};
    EXPECT_EQ(KeychainStore::query(standard, Policy::fail), failLookup);
    EXPECT_FALSE(KeychainStore::query(standard, Policy::fail).allowsInteraction());
    EXPECT_TRUE(KeychainStore::query(standard, Policy::allow).allowsInteraction());

    KeychainQuery failRead = failLookup;
    failRead.returnData = true;
    failRead.matchLimit = KeychainQuery::MatchLimit::one;
    EXPECT_EQ(KeychainStore::readQuery(standard, Policy::fail), failRead);
    KeychainQuery allowRead = expectedBase(false);
    allowRead.returnData = true;
    allowRead.matchLimit = KeychainQuery::MatchLimit::one;
    EXPECT_EQ(KeychainStore::readQuery(legacy, Policy::allow), allowRead);
}

class KeychainStoreOperationsTest : public ::testing::Test {
protected:
    FakeSecItemClient fake;
    KeychainStore store {fake.client()};
    KeychainItemDescriptor descriptor = KeychainItemDescriptor::standard(service, account);
};

TEST_F(KeychainStoreOperationsTest, ReadAnswersDataNoneOrTheFailingStatus)
{
    struct Case {
        const char *name;
        std::optional<FakeSecItemClient::Answer> answer; // none: the in-memory keyring answers
        std::optional<QByteArray> stored;
        std::optional<QByteArray> expectedData;
        std::optional<OSStatus> expectedError;
    };
    const Case cases[] = {
        {"missing item", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"stored item", std::nullopt, QByteArray("token\0with nul", 14), QByteArray("token\0with nul", 14),
            std::nullopt},
        {"empty data is data", std::nullopt, QByteArray(""), QByteArray(""), std::nullopt},
        {"locked, no interaction allowed",
            FakeSecItemClient::Answer {KeychainStatus::interactionNotAllowed, {}}, std::nullopt, std::nullopt,
            KeychainStatus::interactionNotAllowed},
        {"success without data", FakeSecItemClient::Answer {KeychainStatus::success, {}}, std::nullopt,
            std::nullopt, KeychainStatus::decode},
        {"success with something else",
            FakeSecItemClient::Answer {KeychainStatus::success, QStringLiteral("text")}, std::nullopt,
            std::nullopt, KeychainStatus::decode},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecItemClient client;
        if (c.answer)
            client.script(Function::copyMatching, {*c.answer});
        if (c.stored)
            client.putItem(service, account, {*c.stored, std::nullopt});
        const KeychainStore caseStore(client.client());

        const auto result = caseStore.read(descriptor, Policy::fail);
        if (c.expectedError) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().status, *c.expectedError);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, c.expectedData);
        }
        const auto calls = client.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].function, Function::copyMatching);
        EXPECT_EQ(calls[0].query, KeychainStore::readQuery(descriptor, Policy::fail));
        EXPECT_TRUE(calls[0].resultSlotGiven);
    }
}

TEST_F(KeychainStoreOperationsTest, SaveAddsOnceWithItsAccessibilityThenUpdatesOnlyTheData)
{
    ASSERT_TRUE(store.save("first", descriptor).has_value());
    EXPECT_EQ(fake.functions(), (std::vector {Function::update, Function::add}));
    const auto calls = fake.calls();
    EXPECT_EQ(calls[0].query, KeychainStore::baseQuery(descriptor));
    EXPECT_EQ(calls[0].attributesToChange, dataChange("first"));
    KeychainQuery added = withData(KeychainStore::baseQuery(descriptor), "first");
    added.accessible = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
    EXPECT_EQ(calls[1].query, added);
    EXPECT_FALSE(calls[1].resultSlotGiven);

    fake.clearCalls();
    ASSERT_TRUE(store.save("second", descriptor).has_value());
    EXPECT_EQ(fake.functions(), std::vector {Function::update});
    EXPECT_EQ(fake.item(service, account)->data, QByteArray("second"));
    EXPECT_EQ(fake.item(service, account)->accessible, KeychainAccessibility::afterFirstUnlockThisDeviceOnly);

    // A legacy item is added without any accessibility.
    FakeSecItemClient legacyFake;
    const auto legacy = KeychainItemDescriptor::legacy(service, account);
    ASSERT_TRUE(KeychainStore(legacyFake.client()).save("old", legacy).has_value());
    EXPECT_EQ(legacyFake.calls()[1].query, withData(KeychainStore::baseQuery(legacy), "old"));
    EXPECT_EQ(legacyFake.item(service, account)->accessible, std::nullopt);
}

TEST_F(KeychainStoreOperationsTest, SaveRacingAnotherWriterUpdatesAgain)
{
    struct Case {
        const char *name;
        OSStatus secondUpdate;
        std::optional<OSStatus> expectedError;
    };
    for (const Case c : {Case {"second update succeeds", KeychainStatus::success, std::nullopt},
             Case {"second update fails", KeychainStatus::interactionNotAllowed,
                 KeychainStatus::interactionNotAllowed}}) {
        SCOPED_TRACE(c.name);
        FakeSecItemClient client;
        client.script(Function::update, {{KeychainStatus::itemNotFound, {}}, {c.secondUpdate, {}}});
        client.script(Function::add, {{KeychainStatus::duplicateItem, {}}});
        const auto result = KeychainStore(client.client()).save("mine", descriptor);
        EXPECT_EQ(result.has_value(), !c.expectedError);
        if (c.expectedError) {
            EXPECT_EQ(result.error().status, *c.expectedError);
        }
        EXPECT_EQ(client.functions(), (std::vector {Function::update, Function::add, Function::update}));
        EXPECT_EQ(client.calls()[2].query, KeychainStore::baseQuery(descriptor));
        EXPECT_EQ(client.calls()[2].attributesToChange, dataChange("mine"));
    }
}

TEST_F(KeychainStoreOperationsTest, SaveStopsAtAFailingUpdateOrAdd)
{
    fake.script(Function::update, {{KeychainStatus::userCanceled, {}}});
    auto result = store.save("x", descriptor);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, KeychainStatus::userCanceled);
    EXPECT_EQ(fake.functions(), std::vector {Function::update});

    fake.clearCalls();
    fake.script(Function::add, {{KeychainStatus::notAvailable, {}}});
    result = store.save("x", descriptor);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, KeychainStatus::notAvailable);
    EXPECT_EQ(fake.functions(), (std::vector {Function::update, Function::add}));
}

TEST_F(KeychainStoreOperationsTest, DeleteSucceedsForAMissingItemAndReportsOtherFailures)
{
    struct Case {
        const char *name;
        OSStatus status;
        bool succeeds;
    };
    for (const Case c : {Case {"deleted", KeychainStatus::success, true},
             Case {"missing", KeychainStatus::itemNotFound, true},
             Case {"refused unlock", KeychainStatus::userCanceled, false},
             Case {"locked", KeychainStatus::interactionNotAllowed, false}}) {
        SCOPED_TRACE(c.name);
        FakeSecItemClient client;
        client.script(Function::deleteItem, {{c.status, {}}});
        const auto result = KeychainStore(client.client()).deleteItem(descriptor, Policy::fail);
        EXPECT_EQ(result.has_value(), c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(result.error().status, c.status);
        }
        ASSERT_EQ(client.calls().size(), 1u);
        EXPECT_EQ(client.calls()[0].function, Function::deleteItem);
        EXPECT_EQ(client.calls()[0].query, KeychainStore::query(descriptor, Policy::fail));
    }
}

TEST(KeychainStoreErrorTest, TextsAndClassifiers)
{
    EXPECT_EQ(KeychainStore::KeychainError {-1}.message(),
        QStringLiteral("Keychain operation failed (status=-1, message=OSStatus -1)."));
    EXPECT_EQ(KeychainStore::KeychainError {-25300}.message(),
        QStringLiteral("Keychain operation failed (status=-25300, message=The item could not be found in the "
                       "keyring.)."));
    EXPECT_EQ(KeychainStore::errorMessage(-34018), QStringLiteral("OSStatus -34018"));
    EXPECT_EQ(KeychainStore::KeychainError {-25308}, KeychainStore::KeychainError {-25308});
    EXPECT_NE(KeychainStore::KeychainError {-25308}, KeychainStore::KeychainError {-128});

    EXPECT_TRUE(KeychainStore::isMissingEntitlement(-34018));
    EXPECT_FALSE(KeychainStore::isMissingEntitlement(-25300));
    EXPECT_TRUE(KeychainStore::isMissingEntitlementError(KeychainStore::KeychainError {-34018}));
    EXPECT_FALSE(KeychainStore::isMissingEntitlementError(KeychainStore::KeychainError {-25308}));
    EXPECT_FALSE(KeychainStore::isMissingEntitlementError(QStringLiteral("-34018")));
    for (const OSStatus status : {-128, -25308, -25315})
        EXPECT_TRUE(KeychainStore::isInteractionStatus(status)) << status;
    for (const OSStatus status : {0, -25300, -25299, -26275, -34018, -25291})
        EXPECT_FALSE(KeychainStore::isInteractionStatus(status)) << status;
}

TEST(KeychainStoreErrorTest, TheSharedStoreUsesTheLiveClient)
{
    EXPECT_EQ(&KeychainStore::shared().secItemClient(), &KeychainStore::SecItemClient::live());
    FakeSecItemClient fake;
    const KeychainStore injected(fake.client());
    EXPECT_NE(&injected.secItemClient(), &KeychainStore::SecItemClient::live());
}

} // namespace
} // namespace murmelo
