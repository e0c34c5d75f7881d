#pragma once

#include "Support/ActiveAppInfo.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

// The decision taken when a dictation starts: where the text goes and how it is
// rewritten on the way. An immutable value; a changed decision is a new value.
//
// Values of areas whose enumerations the history does not share yet (the rule's
// match type, the template family, the rewrite behaviour and backend) are held as
// their stored raw values.
class TranscriptionTargetDecision {
public:
    struct Fields {
        QUuid decisionID;
        ActiveAppInfo activeApp;
        std::optional<QUuid> matchedRuleID;
        std::optional<QString> matchedRuleMatchType;
        std::optional<QUuid> matchedTemplateID;
        std::optional<QString> matchedTemplateFamily;
        std::optional<QString> rewriteModelID;
        // Absent: inferred from the template.
        std::optional<QString> rewriteBehavior;
        // Absent: implied by the behaviour.
        std::optional<QString> rewriteBackendIntent;
        bool autoSendAfterPaste = false;

        bool operator==(const Fields &) const = default;
    };

    explicit TranscriptionTargetDecision(Fields fields);

    const QUuid &decisionID() const { return m_fields.decisionID; }
    const ActiveAppInfo &activeApp() const { return m_fields.activeApp; }
    const std::optional<QUuid> &matchedRuleID() const { return m_fields.matchedRuleID; }
    const std::optional<QString> &matchedRuleMatchType() const { return m_fields.matchedRuleMatchType; }
    const std::optional<QUuid> &matchedTemplateID() const { return m_fields.matchedTemplateID; }
    const std::optional<QString> &matchedTemplateFamily() const { return m_fields.matchedTemplateFamily; }
    const std::optional<QString> &rewriteModelID() const { return m_fields.rewriteModelID; }
    const QString &rewriteBehavior() const { return *m_fields.rewriteBehavior; }
    const std::optional<QString> &rewriteBackendIntent() const { return m_fields.rewriteBackendIntent; }
    bool autoSendAfterPaste() const { return m_fields.autoSendAfterPaste; }

    const std::optional<QString> &activeAppBundleIdentifier() const
    {
        return m_fields.activeApp.bundleIdentifier;
    }
    const QString &activeAppDisplayName() const { return m_fields.activeApp.appDisplayName; }
    QString activeAppStableKey() const { return m_fields.activeApp.stableKey(); }

    // Never yields "localTemplate" or "inheritDefault".
    static QString inferredRewriteBehavior(
        const std::optional<QUuid> &templateID, const std::optional<QString> &templateFamily);
    // The backend a behaviour implies: cloud for cloud clean-up, local for a local
    // template, none otherwise.
    static std::optional<QString> backendIntent(const QString &rewriteBehavior);

    // A copy that records the family and model finally chosen; an absent argument
    // keeps the current value, and nothing is inferred again.
    TranscriptionTargetDecision updating(const std::optional<QString> &matchedTemplateFamily,
        const std::optional<QString> &rewriteModelID) const;

    bool operator==(const TranscriptionTargetDecision &other) const { return m_fields == other.m_fields; }

private:
    Fields m_fields;
};

} // namespace murmelo
