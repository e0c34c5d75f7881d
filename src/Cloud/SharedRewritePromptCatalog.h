#pragma once

#include "Support/EnumStrings.h"

#include <QList>
#include <QString>

namespace murmelo {

enum class SharedRewriteTemplateID { cleanup, email, chat, notes };
template <> struct EnumStrings<SharedRewriteTemplateID> {
    static constexpr std::array entries {EnumEntry {SharedRewriteTemplateID::cleanup, "cleanup"},
        EnumEntry {SharedRewriteTemplateID::email, "email"},
        EnumEntry {SharedRewriteTemplateID::chat, "chat"},
        EnumEntry {SharedRewriteTemplateID::notes, "notes"}};
};

struct SharedRewriteTemplateDefinition {
    SharedRewriteTemplateID id = SharedRewriteTemplateID::cleanup;
    QString displayName;
    QString shortDescription;
    QString systemPrompt;

    bool operator==(const SharedRewriteTemplateDefinition &) const = default;
    QString userMessage(const QString &transcript) const;
};

// The four built-in rewrite templates of the shared package.
class SharedRewritePromptCatalog {
public:
    SharedRewritePromptCatalog() = delete;

    static QString cleanupSystemPrompt();
    static QString cleanupUserMessage(const QString &transcript);
    static QList<SharedRewriteTemplateID> selectableTemplateIDs();
    static SharedRewriteTemplateDefinition definition(SharedRewriteTemplateID id);
    // The template's prefix, two line feeds, then the transcript unchanged.
    static QString userMessage(SharedRewriteTemplateID id, const QString &transcript);
};

} // namespace murmelo
