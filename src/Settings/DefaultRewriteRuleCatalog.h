#pragma once

#include <QList>
#include <QString>
#include <QUuid>

namespace murmelo {

// A per-application rule the application ships; added to the user's rules unless the
// user has an equivalent rule or switched it off.
struct DefaultRewriteRuleDefinition {
    QString id;
    QString displayName;
    QString bundleID;
    QUuid templateID;
};

namespace DefaultRewriteRuleCatalog {
// Empty in this version: the seeding adds nothing until definitions are added here.
inline QList<DefaultRewriteRuleDefinition> definitions()
{
    return {};
}
} // namespace DefaultRewriteRuleCatalog

} // namespace murmelo
