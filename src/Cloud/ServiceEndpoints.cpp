#include "Cloud/ServiceEndpoints.h"

#include "Cloud/SharedServiceEndpoints.h"
#include "Support/ServiceHostsConfig.h"

namespace murmelo {

QString ServiceEndpoints::analyticsHost()
{
    static const QString host = [] {
        const QString name = QStringLiteral(MURMELO_BUILD_ANALYTICS_HOST).toLower();
        return name.isEmpty() ? QString() : QStringLiteral("https://") + name;
    }();
    return host;
}

QUrl ServiceEndpoints::metricsBaseURL()
{
    return SharedServiceEndpoints::metricsBaseURL();
}

QUrl ServiceEndpoints::customerAccountBaseURL()
{
    return SharedServiceEndpoints::customerAccountBaseURL();
}

QUrl ServiceEndpoints::acquisitionBindURL()
{
    return SharedServiceEndpoints::acquisitionBindURL();
}

QUrl ServiceEndpoints::acquisitionNativeOpenURL()
{
    return SharedServiceEndpoints::acquisitionNativeOpenURL();
}

QUrl ServiceEndpoints::accountActivityURL()
{
    return SharedServiceEndpoints::accountActivityURL();
}

QUrl ServiceEndpoints::accountActivationURL()
{
    return SharedServiceEndpoints::accountActivationURL();
}

QUrl ServiceEndpoints::runtimeConfigURL()
{
    return SharedServiceEndpoints::runtimeConfigURL();
}

QString ServiceEndpoints::customerAccountRoute(const QString &path)
{
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && path.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const QString trimmed = path.mid(begin, end - begin);
    if (trimmed == QLatin1String("api"))
        return {};
    if (trimmed.startsWith(QLatin1String("api/")))
        return trimmed.mid(4);
    return trimmed;
}

QUrl ServiceEndpoints::customerAccountURL(const QString &path)
{
    const QUrl base = customerAccountBaseURL();
    const QString route = customerAccountRoute(path);
    if (base.isEmpty() || route.isEmpty())
        return base;
    QUrl result = base;
    QString basePath = base.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    result.setPath(basePath + route);
    return result;
}

} // namespace murmelo
