#include "Cloud/SharedRewritePromptCatalog.h"

namespace murmelo {

namespace {

struct TemplateTexts {
    const char *displayName;
    const char *shortDescription;
    const char *instructions;
    const char *messagePrefix;
};

TemplateTexts texts(SharedRewriteTemplateID id)
{
    switch (id) {
    case SharedRewriteTemplateID::email:
        return {"Email", "Turn dictation into concise email-ready prose.",
            "Return only the rewritten email text. Preserve the user's meaning, language, names, facts, and "
            "requested "
            "tone. Make the text clear, concise, and email-ready. Do not invent recipients, subject lines, "
            "greetings, "
            "signatures, attachments, facts, markdown fences, or commentary.",
            "Rewrite this dictated text as email-ready body text:"};
    case SharedRewriteTemplateID::chat:
        return {"Chat", "Make dictated text sound like a short natural message.",
            "Return only the rewritten message. Preserve the user's meaning, language, names, facts, and "
            "casual intent. "
            "Make the text natural, brief, and ready to send in chat. Do not add greetings, signatures, "
            "markdown "
            "fences, commentary, emojis, or facts the user did not say.",
            "Rewrite this dictated text as a short chat message:"};
    case SharedRewriteTemplateID::notes:
        return {"Notes", "Shape dictation into clear notes without adding facts.",
            "Return only the rewritten notes. Preserve the user's meaning, language, names, facts, and "
            "ordering. "
            "Structure the text into clear notes only when the dictation naturally supports it. Do not add "
            "headings, "
            "markdown fences, commentary, or facts the user did not say.",
            "Rewrite this dictated text as clear notes:"};
    case SharedRewriteTemplateID::cleanup:
        break;
    }
    return {"Cleanup", "Fix punctuation, casing, filler words, and obvious transcription errors.",
        "Return only the rewritten text. Preserve the user's meaning, language, names, numbers, and "
        "formatting "
        "intent. Fix obvious transcription errors, punctuation, capitalization, and filler words. Do not add "
        "commentary, explanations, markdown fences, greetings, or signatures.",
        "Rewrite this dictated text:"};
}

} // namespace

QString SharedRewriteTemplateDefinition::userMessage(const QString &transcript) const
{
    return SharedRewritePromptCatalog::userMessage(id, transcript);
}

QString SharedRewritePromptCatalog::cleanupSystemPrompt()
{
    return definition(SharedRewriteTemplateID::cleanup).systemPrompt;
}

QString SharedRewritePromptCatalog::cleanupUserMessage(const QString &transcript)
{
    return userMessage(SharedRewriteTemplateID::cleanup, transcript);
}

QList<SharedRewriteTemplateID> SharedRewritePromptCatalog::selectableTemplateIDs()
{
    const auto all = enumAllValues<SharedRewriteTemplateID>();
    return QList<SharedRewriteTemplateID>(all.begin(), all.end());
}

SharedRewriteTemplateDefinition SharedRewritePromptCatalog::definition(SharedRewriteTemplateID id)
{
    const TemplateTexts t = texts(id);
    return {id, QLatin1String(t.displayName), QLatin1String(t.shortDescription),
        QStringLiteral("You rewrite dictated text for Murmelo.\n") + QLatin1String(t.instructions)};
}

QString SharedRewritePromptCatalog::userMessage(SharedRewriteTemplateID id, const QString &transcript)
{
    return QLatin1String(texts(id).messagePrefix) + QStringLiteral("\n\n") + transcript;
}

} // namespace murmelo
