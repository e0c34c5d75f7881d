#pragma once

#include "Settings/DefaultRewriteBehavior.h"
#include "Settings/LLMPostProcessingRule.h"

#include <QByteArray>

#include <optional>

namespace murmelo {

// The staged state of the rewrite-behaviour migration, kept while it is written.
// JSON: {"schemaVersion", "defaultBehavior", "rules", "legacyPostProcessingEnabled"}.
struct RewriteBehaviorMigrationEnvelope {
    qint64 schemaVersion = 1;
    DefaultRewriteBehavior defaultBehavior = DefaultRewriteBehavior::transcriptionOnly;
    LLMPostProcessingRules rules;
    bool legacyPostProcessingEnabled = false;

    QByteArray toJsonData() const;
    static std::optional<RewriteBehaviorMigrationEnvelope> fromJsonData(const QByteArray &data);

    bool operator==(const RewriteBehaviorMigrationEnvelope &) const = default;
};

// The steps of writing the migration, in order; a write can stop after any of them.
enum class RewriteBehaviorMigrationPersistencePhase {
    staging,
    target,
    legacyFailClosed,
    completion,
    cleanup
};

} // namespace murmelo
