#include "Cloud/SharedServiceEndpoints.h"

#include "Cloud/CloudTestSupport.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

class ServiceEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLoopbackHosts(QStringLiteral("127.0.0.1:9443")); }
};

TEST_F(ServiceEndpointsTest, AddressesUseTheirHostsAndPaths)
{
    using E = SharedServiceEndpoints;
    EXPECT_EQ(E::metricsBaseURL().toString(), QStringLiteral("https://127.0.0.1:9443"));
    EXPECT_EQ(E::runtimeConfigURL().toString(), QStringLiteral("https://127.0.0.1:9443/runtime-config/v1"));
    EXPECT_EQ(E::customerAccountBaseURL().toString(), QStringLiteral("https://localhost/api"));
    EXPECT_EQ(
        E::authEmailStartURL().toString(), QStringLiteral("https://localhost/api/auth/email/start/native"));
    EXPECT_EQ(E::attributionDubBindURL(), E::attributionDubBindURL());

    const SharedCloudEndpointSet cloud = E::cloudEndpointSet();
    const QStringList paths {cloud.modelsURL.path(), cloud.sessionURL.path(),
        cloud.rewriteOperationURL.path(), cloud.rewriteV2OperationURL.path(), cloud.rewritesURL.path(),
        cloud.streamTokenURL.path()};
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/api/cloud/models"), QStringLiteral("/api/cloud/session"),
            QStringLiteral("/api/cloud/rewrite-operation"), QStringLiteral("/api/cloud/v2/rewrite-operation"),
            QStringLiteral("/api/cloud/rewrites"), QStringLiteral("/api/cloud/stream-token")}));
    EXPECT_EQ(cloud.modelsURL.host(), QStringLiteral("localhost"));
}

TEST_F(ServiceEndpointsTest, AccountSetsDifferOnlyInTwoFields)
{
    const auto mac = SharedServiceEndpoints::macAccessEndpointSet();
    const auto ios = SharedServiceEndpoints::iosAccessEndpointSet();
    EXPECT_EQ(mac.iosShareLinkURL, SharedServiceEndpoints::iosShareLinkURL());
    EXPECT_FALSE(mac.appleAdsAttributionURL.has_value());
    EXPECT_FALSE(ios.iosShareLinkURL.has_value());
    EXPECT_EQ(ios.appleAdsAttributionURL, SharedServiceEndpoints::appleAdsAttributionURL());
    auto iosLikeMac = ios;
    iosLikeMac.iosShareLinkURL = mac.iosShareLinkURL;
    iosLikeMac.appleAdsAttributionURL = std::nullopt;
    EXPECT_EQ(iosLikeMac, mac);
    EXPECT_EQ(mac.accountAnalyticsEventsURL, SharedServiceEndpoints::accountAnalyticsEventsURL());
    EXPECT_EQ(SharedServiceEndpoints::authEndpointSet().accountDeleteURL.path(),
        QStringLiteral("/api/account/delete"));
}

TEST(AccessEndpointSet, FallbacksReplaceTheLastPathComponent)
{
    const QUrl activity(QStringLiteral("https://h/api/account/activity"));
    const QUrl summary(QStringLiteral("https://h/api/referrals/summary"));
    const auto set = SharedAccessClientEndpointSet::make(QUrl(), activity, QUrl(), std::nullopt, QUrl(),
        std::nullopt, QUrl(), summary, std::nullopt, std::nullopt);
    EXPECT_EQ(
        set.accountAnalyticsEventsURL.toString(), QStringLiteral("https://h/api/account/analytics/events"));
    EXPECT_EQ(set.referralLinkURL.toString(), QStringLiteral("https://h/api/referrals/link"));
}

TEST(ServiceEndpointsUnconfigured, EmptyHostsGiveEmptyAddresses)
{
    qunsetenv("MURMELO_TEST_DATA_ROOT");
    ServiceHosts::resetForTesting();
    if (!ServiceHosts::build().websiteHost.isEmpty())
        GTEST_SKIP() << "this build has a website host";
    EXPECT_TRUE(SharedServiceEndpoints::cloudEndpointSet().sessionURL.isEmpty());
    EXPECT_TRUE(SharedServiceEndpoints::accountDeleteURL().isEmpty());
}

} // namespace
} // namespace murmelo
