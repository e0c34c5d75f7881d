#pragma once

#include "Settings/LLMTemplateDefinition.h"
#include "Support/EnumStrings.h"

#include <QUuid>

#include <optional>

namespace murmelo {

// The kinds of built-in rewrite templates, in catalogue order.
enum class SystemLLMTemplateKind { cleanup, email, chat, notes, translate };

template <> struct EnumStrings<SystemLLMTemplateKind> {
    static constexpr std::array entries {
        EnumEntry {SystemLLMTemplateKind::cleanup, "cleanup"},
        EnumEntry {SystemLLMTemplateKind::email, "email"},
        EnumEntry {SystemLLMTemplateKind::chat, "chat"},
        EnumEntry {SystemLLMTemplateKind::notes, "notes"},
        EnumEntry {SystemLLMTemplateKind::translate, "translate"},
    };
};

// The fixed catalogue of built-in rewrite templates: identifiers and prompt texts.
namespace SystemLLMTemplateCatalog {
QList<SystemLLMTemplateKind> allKinds();
QString prompt(SystemLLMTemplateKind kind);
// The model does not change the prompt.
QString prompt(SystemLLMTemplateKind kind, const QString &modelID);
QUuid templateID(SystemLLMTemplateKind kind);
// The first kind whose identifier equals the given one.
std::optional<SystemLLMTemplateKind> kind(const QUuid &templateID);
// The built-in templates of the settings, in catalogue order.
LLMTemplateDefinitions builtInTemplates();
} // namespace SystemLLMTemplateCatalog

} // namespace murmelo
