#include "Cloud/SharedServiceEndpoints.h"

#include "Support/ServiceHosts.h"

namespace murmelo {

namespace {

// Hosts are checked when the build is configured (and test hosts when read), so a
// configured host always gives a valid address.
QUrl address(const QString &host, const char *path)
{
    if (host.isEmpty())
        return {};
    return QUrl(QStringLiteral("https://") + host + QLatin1String(path), QUrl::StrictMode);
}

QUrl website(const char *path)
{
    return address(ServiceHosts::current().websiteHost, path);
}

QUrl backendApi(const char *path)
{
    return address(ServiceHosts::current().backendApiHost, path);
}

} // namespace

QUrl SharedServiceEndpoints::metricsBaseURL()
{
    return backendApi("");
}
QUrl SharedServiceEndpoints::customerAccountBaseURL()
{
    return website("/api");
}
QUrl SharedServiceEndpoints::attributionDubBindURL()
{
    return website("/api/attribution/dub/bind");
}
QUrl SharedServiceEndpoints::acquisitionBindURL()
{
    return website("/api/acquisition/bind");
}
QUrl SharedServiceEndpoints::acquisitionEventsURL()
{
    return website("/api/acquisition/events");
}
QUrl SharedServiceEndpoints::acquisitionNativeOpenURL()
{
    return website("/api/acquisition/native-open");
}
QUrl SharedServiceEndpoints::appleAdsAttributionURL()
{
    return website("/api/acquisition/apple-ads-attribution");
}
QUrl SharedServiceEndpoints::authEmailStartURL()
{
    return website("/api/auth/email/start/native");
}
QUrl SharedServiceEndpoints::accountMarketingOptInURL()
{
    return website("/api/account/marketing-opt-in");
}
QUrl SharedServiceEndpoints::accountActivityURL()
{
    return website("/api/account/activity");
}
QUrl SharedServiceEndpoints::accountActivationURL()
{
    return website("/api/account/activation");
}
QUrl SharedServiceEndpoints::accountAnalyticsEventsURL()
{
    return website("/api/account/analytics/events");
}
QUrl SharedServiceEndpoints::accountOnboardingProfileURL()
{
    return website("/api/account/onboarding-profile");
}
QUrl SharedServiceEndpoints::iosShareLinkURL()
{
    return website("/api/share-links/ios");
}
QUrl SharedServiceEndpoints::referralBindPendingURL()
{
    return website("/api/referrals/bind-pending");
}
QUrl SharedServiceEndpoints::accountDeleteURL()
{
    return website("/api/account/delete");
}
QUrl SharedServiceEndpoints::referralSummaryURL()
{
    return website("/api/referrals/summary");
}
QUrl SharedServiceEndpoints::referralLinkURL()
{
    return website("/api/referrals/link");
}
QUrl SharedServiceEndpoints::runtimeConfigURL()
{
    return backendApi("/runtime-config/v1");
}

SharedAuthClientEndpointSet SharedServiceEndpoints::authEndpointSet()
{
    return {authEmailStartURL(), accountMarketingOptInURL(), accountDeleteURL()};
}

SharedAccessClientEndpointSet SharedServiceEndpoints::macAccessEndpointSet()
{
    return SharedAccessClientEndpointSet::make(acquisitionEventsURL(), accountActivityURL(),
        accountActivationURL(), accountAnalyticsEventsURL(), accountOnboardingProfileURL(), iosShareLinkURL(),
        referralBindPendingURL(), referralSummaryURL(), referralLinkURL(), std::nullopt);
}

SharedAccessClientEndpointSet SharedServiceEndpoints::iosAccessEndpointSet()
{
    return SharedAccessClientEndpointSet::make(acquisitionEventsURL(), accountActivityURL(),
        accountActivationURL(), accountAnalyticsEventsURL(), accountOnboardingProfileURL(), std::nullopt,
        referralBindPendingURL(), referralSummaryURL(), referralLinkURL(), appleAdsAttributionURL());
}

SharedCloudEndpointSet SharedServiceEndpoints::cloudEndpointSet()
{
    return SharedCloudEndpointSet::fromBase(customerAccountBaseURL());
}

} // namespace murmelo
