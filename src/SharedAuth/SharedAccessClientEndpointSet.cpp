#include "SharedAuth/SharedAccessClientEndpointSet.h"

namespace murmelo {

QUrl SharedAccessClientEndpointSet::replacingLastPathComponent(const QUrl &url, const QString &relative)
{
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    path = (slash < 0 ? QString() : path.left(slash)) + QLatin1Char('/') + relative;
    QUrl result = url;
    result.setPath(path);
    return result;
}

SharedAccessClientEndpointSet SharedAccessClientEndpointSet::make(QUrl acquisitionEventsURL,
    QUrl accountActivityURL, QUrl accountActivationURL, std::optional<QUrl> accountAnalyticsEventsURL,
    QUrl accountOnboardingProfileURL, std::optional<QUrl> iosShareLinkURL, QUrl referralBindPendingURL,
    QUrl referralSummaryURL, std::optional<QUrl> referralLinkURL, std::optional<QUrl> appleAdsAttributionURL)
{
    SharedAccessClientEndpointSet set;
    set.acquisitionEventsURL = std::move(acquisitionEventsURL);
    set.appleAdsAttributionURL = std::move(appleAdsAttributionURL);
    set.accountActivityURL = std::move(accountActivityURL);
    set.accountActivationURL = std::move(accountActivationURL);
    set.accountAnalyticsEventsURL = accountAnalyticsEventsURL
        ? *accountAnalyticsEventsURL
        : replacingLastPathComponent(set.accountActivityURL, QStringLiteral("analytics/events"));
    set.accountOnboardingProfileURL = std::move(accountOnboardingProfileURL);
    set.iosShareLinkURL = std::move(iosShareLinkURL);
    set.referralBindPendingURL = std::move(referralBindPendingURL);
    set.referralSummaryURL = std::move(referralSummaryURL);
    set.referralLinkURL = referralLinkURL
        ? *referralLinkURL
        : replacingLastPathComponent(set.referralSummaryURL, QStringLiteral("link"));
    return set;
}

} // namespace murmelo
