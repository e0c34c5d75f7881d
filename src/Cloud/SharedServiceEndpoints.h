#pragma once

#include "Cloud/SharedCloudEndpointSet.h"
#include "SharedAuth/SharedAccessClientEndpointSet.h"
#include "SharedAuth/SharedAuthClientEndpointSet.h"

#include <QUrl>

namespace murmelo {

// The one table of the maker's backend addresses: https, a host of the build settings
// (ServiceHosts) and a fixed path. An address on a host that is not configured is
// empty, so a request to it fails before any connection.
class SharedServiceEndpoints {
public:
    SharedServiceEndpoints() = delete;

    static QUrl metricsBaseURL();
    static QUrl customerAccountBaseURL();
    static QUrl attributionDubBindURL();
    static QUrl acquisitionBindURL();
    static QUrl acquisitionEventsURL();
    static QUrl acquisitionNativeOpenURL();
    static QUrl appleAdsAttributionURL();
    static QUrl authEmailStartURL();
    static QUrl accountMarketingOptInURL();
    static QUrl accountActivityURL();
    static QUrl accountActivationURL();
    static QUrl accountAnalyticsEventsURL();
    static QUrl accountOnboardingProfileURL();
    static QUrl iosShareLinkURL();
    static QUrl referralBindPendingURL();
    static QUrl accountDeleteURL();
    static QUrl referralSummaryURL();
    static QUrl referralLinkURL();
    static QUrl runtimeConfigURL();

    static SharedAuthClientEndpointSet authEndpointSet();
    static SharedAccessClientEndpointSet macAccessEndpointSet();
    static SharedAccessClientEndpointSet iosAccessEndpointSet();
    static SharedCloudEndpointSet cloudEndpointSet();
};

} // namespace murmelo
