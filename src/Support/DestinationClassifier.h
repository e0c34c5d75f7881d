#pragma once

#include "Platform/RunningApplication.h"
#include "Support/ActiveAppInfo.h"
#include "Support/AppClassification.h"
#include "Support/AppRule.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// Turns what is known of a target application (identifier, names, front window
// title) into a destination. Pure, thread-safe, never fails: missing information
// leads to the catch-all rule and the name "Unknown".
class DestinationClassifier {
public:
    // The complete destination of an application known only as text.
    static ActiveAppInfo classifyDestination(const std::optional<QString> &bundleIdentifier,
        const std::optional<QString> &appName, const std::optional<QString> &windowTitle);
    // The destination of a running application with the title of its front window.
    static AppClassification classify(
        const RunningApplication &application, const std::optional<QString> &windowTitle);

    // Case- and diacritic-folded, split at every character that is not a letter,
    // mark or digit, joined with single spaces: "Nova (Panic)" gives "nova panic".
    static QString normalizedName(const std::optional<QString> &name);
    static QSet<QString> nameTokens(const QString &name);
    // Distinct, non-empty normalised names; their order carries no meaning.
    static QStringList candidateNames(const std::optional<QString> &bundleIdentifier,
        const std::optional<QString> &appName, const std::optional<QString> &bundleName,
        const std::optional<QString> &executableName);
    static QStringList candidateNames(const RunningApplication &application);

    static QString displayName(const std::optional<QString> &appName);
    static QString displayName(const RunningApplication &application);

    static ActiveAppDetectionStatus detectionStatus(
        const std::optional<QString> &bundleIdentifier, const std::optional<QString> &appName);
    static ActiveAppDetectionSource detectionSource(
        ActiveAppDetectionStatus status, const std::optional<QString> &windowTitle);

    // The ordered rule table, built once; the last rule accepts every application.
    static const QList<AppRule> &appRules();

private:
    static AppClassification classifyCandidates(
        const QStringList &candidates, const std::optional<QString> &windowTitle, const QString &displayName);
};

} // namespace murmelo
