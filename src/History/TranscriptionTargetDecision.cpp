#include "History/TranscriptionTargetDecision.h"

#include "History/TargetFieldValues.h"

namespace murmelo {

TranscriptionTargetDecision::TranscriptionTargetDecision(Fields fields)
    : m_fields(std::move(fields))
{
    if (!m_fields.rewriteBehavior)
        m_fields.rewriteBehavior
            = inferredRewriteBehavior(m_fields.matchedTemplateID, m_fields.matchedTemplateFamily);
    if (!m_fields.rewriteBackendIntent)
        m_fields.rewriteBackendIntent = backendIntent(*m_fields.rewriteBehavior);
}

QString TranscriptionTargetDecision::inferredRewriteBehavior(
    const std::optional<QUuid> &templateID, const std::optional<QString> &templateFamily)
{
    if (!templateID)
        return TargetFieldValues::offBehavior();
    if (*templateID == TargetFieldValues::cleanupTemplateID())
        return TargetFieldValues::cloudCleanupBehavior();
    if (templateFamily == TargetFieldValues::sysCleanupFamily())
        return TargetFieldValues::cloudCleanupBehavior();
    return TargetFieldValues::offBehavior();
}

std::optional<QString> TranscriptionTargetDecision::backendIntent(const QString &rewriteBehavior)
{
    if (rewriteBehavior == TargetFieldValues::cloudCleanupBehavior())
        return TargetFieldValues::cloudBackend();
    if (rewriteBehavior == TargetFieldValues::localTemplateBehavior())
        return TargetFieldValues::localBackend();
    return std::nullopt;
}

TranscriptionTargetDecision TranscriptionTargetDecision::updating(
    const std::optional<QString> &matchedTemplateFamily, const std::optional<QString> &rewriteModelID) const
{
    Fields fields = m_fields;
    if (matchedTemplateFamily)
        fields.matchedTemplateFamily = matchedTemplateFamily;
    if (rewriteModelID)
        fields.rewriteModelID = rewriteModelID;
    // Behaviour is always present here, so the backend intent (absent or not) is
    // kept as it is rather than inferred again.
    TranscriptionTargetDecision copy(fields);
    copy.m_fields.rewriteBackendIntent = m_fields.rewriteBackendIntent;
    return copy;
}

} // namespace murmelo
