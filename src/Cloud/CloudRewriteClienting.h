#pragma once

#include "Cloud/MurmeloCloudClientError.h"
#include "Cloud/MurmeloCloudRewriteResult.h"
#include "Cloud/MurmeloCloudStreamContracts.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace murmelo {

// How the language-model runtime's cloud rewrite backend reaches version 2 cloud
// rewrites; MurmeloCloudClient::shared() is the one implementation.
class CloudRewriteClienting {
public:
    template <typename T> using Outcome = tl::expected<T, MurmeloCloudClientFailure>;

    virtual ~CloudRewriteClienting() = default;

    virtual QCoro::Task<Outcome<MurmeloCloudRewriteV2OperationResponse>> reserveRewriteV2Operation(
        QString deviceID, QString clientSessionID, QString promptTemplateID,
        std::optional<QString> promptTemplateVersion, SharedCloudSessionPurpose purpose)
        = 0;
    virtual QCoro::Task<Outcome<MurmeloCloudRewriteResult>> rewriteV2(
        MurmeloCloudRewriteV2OperationResponse operation, QString transcript,
        std::optional<QString> targetBundleID, SharedCloudRewriteV2ClientTimings clientTimings)
        = 0;
};

} // namespace murmelo
