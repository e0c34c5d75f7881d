#pragma once

#include "Cloud/SharedCloudSessionContracts.h"
#include "Cloud/SharedCloudVocabulary.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace murmelo {

// What a cloud session is cached under: the asked capabilities (as a set), the
// effective rewrite backend and the purpose.
struct CloudSessionCacheKey {
    QSet<SharedCloudCapability> capabilities;
    std::optional<SharedCloudRewriteBackend> rewriteBackend;
    SharedCloudSessionPurpose purpose = SharedCloudSessionPurpose::paid;

    bool operator==(const CloudSessionCacheKey &) const = default;
};

struct InFlightCloudSessionKey {
    CloudSessionCacheKey cacheKey;
    qint64 accessTokenFingerprint = 0;

    bool operator==(const InFlightCloudSessionKey &) const = default;
};

size_t qHash(const CloudSessionCacheKey &key, size_t seed = 0);
size_t qHash(const InFlightCloudSessionKey &key, size_t seed = 0);

struct CachedCloudSession {
    qint64 accessTokenFingerprint = 0;
    SharedCloudSessionPurpose purpose = SharedCloudSessionPurpose::paid;
    SharedCloudSessionResponse response;
};

// The cloud client's cache of cloud sessions: one entry per key, replaced, never
// removed. Sessions are reused until 30 seconds before their expiry.
class SharedCloudSessionCache {
public:
    static constexpr qint64 expiryMarginMs = 30000;

    // Differs for different tokens within one run; never stored or sent.
    static qint64 fingerprint(const QString &accessToken);
    // The capabilities' raw texts in ascending order.
    static QStringList sortedRawCapabilities(const QSet<SharedCloudCapability> &capabilities);

    // A session for the same token and purpose, valid beyond now + 30 s, holding every
    // asked capability and, when a backend is given, that backend. The entry under the
    // exact key is tried first.
    std::optional<CachedCloudSession> reusable(const CloudSessionCacheKey &key, qint64 fingerprint,
        qint64 nowMs, const QSet<SharedCloudCapability> &asked,
        const std::optional<SharedCloudRewriteBackend> &givenBackend,
        SharedCloudSessionPurpose purpose) const;

    // Why a new session is needed: "empty", "bearer_token_changed", "expiring",
    // "missing_capability", "rewrite_backend_changed" or "unknown".
    QString missReason(const CloudSessionCacheKey &key, qint64 fingerprint, qint64 nowMs,
        const QSet<SharedCloudCapability> &asked,
        const std::optional<SharedCloudRewriteBackend> &givenBackend) const;

    void store(const CloudSessionCacheKey &key, CachedCloudSession session)
    {
        m_entries.insert(key, std::move(session));
    }
    int size() const { return int(m_entries.size()); }

private:
    QHash<CloudSessionCacheKey, CachedCloudSession> m_entries;
};

} // namespace murmelo
