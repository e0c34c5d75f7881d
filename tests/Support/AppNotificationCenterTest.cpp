#include "Support/AppNotificationCenter.h"
#include "Support/ModelRelease.h"

#include "TestSupport/EventLoopWait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace murmelo {
namespace {

TEST(ModelReleaseTest, CurrentReleaseAndPendingUpdate)
{
    const ModelRelease &release = ModelRelease::current();
    EXPECT_EQ(release.version, 3);
    EXPECT_EQ(release.approximateSizeMB, 482);
    EXPECT_EQ(release.changelogText.toUtf8().size(), 119);
    EXPECT_TRUE(release.changelogText.contains(QStringLiteral("\nYou can now")));
    EXPECT_TRUE(release.changelogText.contains(QChar(0x2192)));
    EXPECT_EQ(&ModelRelease::current(), &release);

    const std::pair<qint64, bool> cases[]
        = {{-1, false}, {0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
    for (const auto &[installed, pending] : cases)
        EXPECT_EQ(ModelRelease::isUpdatePending(installed), pending) << installed;
}

TEST(AppNotificationCenterTest, APostFromAWorkerThreadIsDeliveredOnTheGuiThread)
{
    QThread *deliveredOn = nullptr;
    int deliveries = 0;
    QObject receiver;
    QObject::connect(
        &AppNotificationCenter::shared(), &AppNotificationCenter::requestOnboarding, &receiver, [&] {
            deliveredOn = QThread::currentThread();
            ++deliveries;
        });
    std::thread worker([] { AppNotificationCenter::postRequestOnboarding(); });
    worker.join();
    EXPECT_EQ(deliveries, 0) << "delivery is queued, never inside the post";
    ASSERT_TRUE(testing::processEventsUntil([&] { return deliveries == 1; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(AppNotificationCenterTest, EachNameReachesOnlyItsObservers)
{
    int onboarding = 0, referral = 0, dictionary = 0;
    QObject receiver;
    auto &center = AppNotificationCenter::shared();
    QObject::connect(&center, &AppNotificationCenter::requestOnboarding, &receiver, [&] { ++onboarding; });
    QObject::connect(&center, &AppNotificationCenter::requestReferralPrompt, &receiver, [&] { ++referral; });
    QObject::connect(
        &center, &AppNotificationCenter::openDictionaryRequest, &receiver, [&] { ++dictionary; });
    AppNotificationCenter::postOpenDictionaryRequest();
    AppNotificationCenter::postOpenDictionaryRequest();
    AppNotificationCenter::postRequestReferralPrompt();
    ASSERT_TRUE(testing::processEventsUntil([&] { return dictionary == 2 && referral == 1; }));
    EXPECT_EQ(onboarding, 0);
}

} // namespace
} // namespace murmelo
