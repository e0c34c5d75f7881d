#pragma once

#include <QUrl>

#include <optional>

namespace murmelo {

// The account client's backend addresses (SharedAccessClient::EndpointSet).
struct SharedAccessClientEndpointSet {
    QUrl acquisitionEventsURL;
    std::optional<QUrl> appleAdsAttributionURL;
    QUrl accountActivityURL;
    QUrl accountActivationURL;
    QUrl accountAnalyticsEventsURL;
    QUrl accountOnboardingProfileURL;
    std::optional<QUrl> iosShareLinkURL;
    QUrl referralBindPendingURL;
    QUrl referralSummaryURL;
    QUrl referralLinkURL;

    bool operator==(const SharedAccessClientEndpointSet &) const = default;

    // An absent analytics address becomes the activity address's folder + "analytics/events";
    // an absent referral link address the summary address's folder + "link".
    static SharedAccessClientEndpointSet make(QUrl acquisitionEventsURL, QUrl accountActivityURL,
        QUrl accountActivationURL, std::optional<QUrl> accountAnalyticsEventsURL,
        QUrl accountOnboardingProfileURL, std::optional<QUrl> iosShareLinkURL, QUrl referralBindPendingURL,
        QUrl referralSummaryURL, std::optional<QUrl> referralLinkURL,
        std::optional<QUrl> appleAdsAttributionURL);

    // The URL with its last path component replaced by `relative`.
    static QUrl replacingLastPathComponent(const QUrl &url, const QString &relative);
};

} // namespace murmelo
