#pragma once

#include "Settings/LLMTemplateDefinition.h"
#include "Settings/RemoteTemplateBaseline.h"
#include "Settings/SystemLLMTemplateCatalog.h"
#include "Settings/SystemTemplateOverride.h"

namespace murmelo {

struct SettingsState;

// The templates the rest of the application sees: the built-in templates, their newer
// remote revisions, the user's edits of them and the user's own templates. Nothing is
// cached; every view is computed from the settings at the moment of the call.
//
// An edit of a built-in template is kept while that template exists, also when a newer
// revision arrives: the update notice then offers the newer revision, and resetting the
// template or dismissing the notice settles it. The user's text is never dropped by an
// update.
class RewriteTemplates {
public:
    explicit RewriteTemplates(SettingsState &state);

    std::optional<LLMTemplateDefinition> builtinSystemTemplate(const QUuid &id) const;
    std::optional<SystemTemplateOverride> systemTemplateOverride(const QUuid &id) const;
    std::optional<RemoteTemplateBaseline> remoteTemplateBaseline(const QUuid &id) const;
    // What the system delivers: the remote revision when there is one, else the built-in.
    std::optional<LLMTemplateDefinition> baseSystemTemplate(const QUuid &id) const;
    // The base with the user's edit applied.
    std::optional<LLMTemplateDefinition> effectiveSystemTemplate(const QUuid &id) const;
    LLMTemplateDefinitions effectiveSystemTemplates() const;
    LLMTemplateDefinitions allLLMTemplates() const;
    std::optional<LLMTemplateDefinition> llmTemplate(
        const QUuid &id, const std::optional<QString> &modelID = std::nullopt) const;
    static std::optional<SystemLLMTemplateKind> systemTemplateKind(const QUuid &id);

    void saveSystemTemplateEdit(const LLMTemplateDefinition &edited);
    void removeSystemTemplateOverride(const QUuid &id);
    bool hasSystemTemplateOverride(const QUuid &id) const;
    bool hasSystemTemplateUpdate(const QUuid &id) const;
    void dismissSystemTemplateUpdate(const QUuid &id);
    // Drops the edits whose template no longer exists.
    void pruneSystemTemplateOverrides();
    void updateRemoteTemplateBaselines(const RemoteTemplateBaselines &baselines);
    // Clears a global template and repairs the rules that name a template that is gone.
    void reconcileTemplateReferences();

private:
    SettingsState &m_state;
};

} // namespace murmelo
