#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

namespace murmelo {

// The stored raw values of the enumerations that history records copy from other
// areas (rewrite rules and templates, rewrite settings).
// Records keep these fields as their raw strings, exactly as the database holds
// them; this table is what reading a record checks them against. When the owning
// areas' enumerations are shared with the history, these checks become theirs.
class TargetFieldValues {
public:
    static bool isRuleMatchType(QStringView raw);
    static bool isTemplateFamily(QStringView raw);
    static bool isRewriteBehavior(QStringView raw);
    static bool isRewriteBackend(QStringView raw);

    static QString sysCleanupFamily() { return QStringLiteral("sys_cleanup"); }

    // Rewrite behaviours.
    static QString inheritDefaultBehavior() { return QStringLiteral("inheritDefault"); }
    static QString cloudCleanupBehavior() { return QStringLiteral("cloudCleanup"); }
    static QString localTemplateBehavior() { return QStringLiteral("localTemplate"); }
    static QString offBehavior() { return QStringLiteral("off"); }

    // Rewrite backends.
    static QString localBackend() { return QStringLiteral("local_mlx"); }
    static QString cloudBackend() { return QStringLiteral("cloud_cerebras"); }

    // The fixed identifier of the built-in Cleanup rewrite template.
    static QUuid cleanupTemplateID();
};

} // namespace murmelo
