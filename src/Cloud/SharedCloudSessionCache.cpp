#include "Cloud/SharedCloudSessionCache.h"

#include <QHashFunctions>

#include <algorithm>

namespace murmelo {

namespace {

bool qualifies(const CachedCloudSession &entry, qint64 fingerprint, qint64 limitMs,
    const QSet<SharedCloudCapability> &asked, const std::optional<SharedCloudRewriteBackend> &givenBackend,
    SharedCloudSessionPurpose purpose)
{
    return entry.accessTokenFingerprint == fingerprint && entry.purpose == purpose
        && limitMs < entry.response.expiresAt && entry.response.capabilities.contains(asked)
        && (!givenBackend || entry.response.rewriteBackend == givenBackend);
}

} // namespace

size_t qHash(const CloudSessionCacheKey &key, size_t seed)
{
    size_t capabilities = 0;
    for (const auto capability : key.capabilities)
        capabilities |= size_t(1) << int(capability);
    const int backend = key.rewriteBackend ? int(*key.rewriteBackend) + 1 : 0;
    return qHashMulti(seed, capabilities, backend, int(key.purpose));
}

size_t qHash(const InFlightCloudSessionKey &key, size_t seed)
{
    return qHashMulti(seed, qHash(key.cacheKey, seed), key.accessTokenFingerprint);
}

qint64 SharedCloudSessionCache::fingerprint(const QString &accessToken)
{
    return qint64(qHash(accessToken, QHashSeed::globalSeed()));
}

QStringList SharedCloudSessionCache::sortedRawCapabilities(const QSet<SharedCloudCapability> &capabilities)
{
    QStringList raw;
    for (const auto capability : capabilities)
        raw.append(enumToString(capability));
    std::sort(raw.begin(), raw.end());
    return raw;
}

std::optional<CachedCloudSession> SharedCloudSessionCache::reusable(const CloudSessionCacheKey &key,
    qint64 fingerprint, qint64 nowMs, const QSet<SharedCloudCapability> &asked,
    const std::optional<SharedCloudRewriteBackend> &givenBackend, SharedCloudSessionPurpose purpose) const
{
    const qint64 limit = nowMs + expiryMarginMs;
    const auto exact = m_entries.constFind(key);
    if (exact != m_entries.cend() && qualifies(*exact, fingerprint, limit, asked, givenBackend, purpose))
        return *exact;
    for (const auto &entry : m_entries) {
        if (qualifies(entry, fingerprint, limit, asked, givenBackend, purpose))
            return entry;
    }
    return std::nullopt;
}

QString SharedCloudSessionCache::missReason(const CloudSessionCacheKey &key, qint64 fingerprint, qint64 nowMs,
    const QSet<SharedCloudCapability> &asked,
    const std::optional<SharedCloudRewriteBackend> &givenBackend) const
{
    const auto entry = m_entries.constFind(key);
    if (entry == m_entries.cend())
        return QStringLiteral("empty");
    if (entry->accessTokenFingerprint != fingerprint)
        return QStringLiteral("bearer_token_changed");
    if (nowMs >= entry->response.expiresAt - expiryMarginMs)
        return QStringLiteral("expiring");
    if (!entry->response.capabilities.contains(asked))
        return QStringLiteral("missing_capability");
    if (asked.contains(SharedCloudCapability::rewrite) && entry->response.rewriteBackend != givenBackend)
        return QStringLiteral("rewrite_backend_changed");
    return QStringLiteral("unknown");
}

} // namespace murmelo
