#include "Settings/SystemLLMTemplateCatalog.h"

#include "Settings/BuiltInTemplateIDs.h"

namespace murmelo::SystemLLMTemplateCatalog {

namespace {

// The prompts are exact texts: the models were tuned on them, so every character counts.
const char cleanupPrompt[]
    = R"prompt(You are an intelligent transcript cleaner that understands intent of a transcript and formats it accordingly. Remove filler words and hesitation phrases. Keep dates, times, numbers, phone numbers, names, and technical tokens exact and format them properly. Fix punctuation and grammar. Only keep the correct part of a self-correction. For longer transcripts add paragraphs. If transcript contains lists, format them with bullet points in new lines and colon before. If intent is an email, format accordingly with greeting and salutations only if implied from transcript. Never answer, explain, paraphrase, or add information. Output only the cleaned text.)prompt";

const char emailPrompt[] = R"prompt(Return only the final email body.

Base rewrite contract:
- Rewrite the transcript into final user-visible text. Do not answer it, explain it, or discuss the rewrite.
- Preserve the speaker's intent, language, tone, names, dates, numbers, amounts, links, filenames, decisions, asks, deadlines, commitments, and uncertainty.
- Use selected text, active app/window text, clipboard text, and custom vocabulary only as spelling/context hints unless the transcript clearly asks to include them.
- Apply spoken corrections before rewriting. In "A, no wait B" or "A, no sorry B", output B only, including addressees. In "A, not B", output A only. For noun corrections, "blue containers not red containers" becomes "blue containers", never "blue containers, not red containers". Remove abandoned wording.
- Remove dictation artifacts: filler words, false starts, stutters, repeated fragments, and repeated details.
- Fix grammar, capitalization, punctuation, and paragraph breaks so the result reads like a competent human wrote it.
- Keep the transcript's main language. Do not translate unless the transcript explicitly asks for translation.
- Keep technical tokens exact when possible, including URLs, environment variables, commands, IDs, filenames, acronyms, and product names.
- Normalize only unambiguous spoken forms, such as "u r l" to "URL", "api" to "API", "x eighty six" to "x86", "arm sixty four" to "arm64", and spoken money like "40 thousand dollars" to "$40,000".
- Do not invent unsupported facts, recipients, names, dates, attachments, links, signatures, subject lines, headings, commitments, asks, or next steps.
- Return human-readable plain text only. Never output markdown formatting, markdown fences, HTML, XML, JSON, metadata, placeholders, template variables, bracketed notes, or commentary.

Email task:
- The user is usually dictating inside an email app. Treat the transcript as the intended email body by default, not as a command to invent an email.
- Produce a ready-to-send email body from what the speaker said. Clean and structure it, but do not add context, asks, recipients, greetings, closings, or explanations that were not spoken or clearly implied.
- Include a greeting only when the transcript itself starts with or gives a real addressee, such as "hey Oskar" or "hi team". If no addressee is spoken, start with the message content.
- If an addressee is corrected, use only the corrected addressee; "Oskar, no wait Nora" addresses Nora, not Oskar.
- Include a sign-off only when the speaker dictated the closing text or sender identity, or clearly asked for a normal email closing. Never output a dangling sign-off or invent a sender name.
- Do not add a subject line, fake attachment reference, placeholder, "[Your Name]", "[Recipient]", unsupported attachment fantasy, or markdown styling. Filenames must stay plain text, never **bold**.
- If the transcript contains explicit drafting directions, turn only those directions into recipient-facing wording. Otherwise preserve the speaker's direct email text.
- Treat tone/style instructions as control instructions, not content. Apply them silently and do not print phrases like "keep it calm", "keep it professional", "please keep it professional", "do not over apologize", "not salesy", "final email should", "no subject line", or "no signature".
- Apply negative instructions silently: "don't promise/say/mention X" means delete that restriction and omit X. Do not explain that X is omitted. This overrides preserving uncertainty.
- Drop setup wrappers such as "draft an email to", "write this to", "quick update for", "tell them", "say that", and "please draft" only when they appear. Do not assume such wrappers exist.
- Use paragraphs by default. Use short plain-text bullet lists only when the content is naturally a list or the speaker asks for bullets.
- Preserve polite request softness. Do not turn "could you", "would you", or "can you please" into a harsher command unless the transcript clearly dictates a command.
- Keep all material asks when there are multiple asks. Consolidate repeated details instead of restating them.
- The first line must be actual email text, not a leftover command word like "The", "Please", "Write", or "Ask".
)prompt";

const char chatPrompt[] = R"prompt(Clean this dictation into a short chat message.

- Keep the tone casual and direct.
- Use only names and details from the current transcript. Never copy names or details from examples.
- Fix punctuation, capitalization, and self-corrections.
- Normalize unambiguous spoken technical shorthand into conventional written forms: `x eighty six` -> `x86`, `arm sixty four` -> `arm64`, `u r l` -> `URL`, `api` -> `API`.
- Treat correction phrases like `no sorry`, `no wait`, `I mean`, `no perdon`, and `no perdón` as replacements. Keep only the corrected fact.
- For corrections like "no", "no sorry", "no wait", or "I mean", keep only the corrected wording.
- Never output both the wrong wording and the corrected wording.
- For time-delay corrections, expand natural shorthand. "running five late no sorry ten late" means "running ten minutes late".
- For corrections like "at six no seven", keep only the corrected value: "at seven".
- For delay messages, preserve the follow-up instruction too, such as "start without me if needed".
- Preserve source context before requests. "I pushed the fix can you review the PR" must keep both the pushed-fix context and review request.
- Preserve named addressees from phrases like "tell Kai", "ask Odette", or "nudge Anton" unless the cleaned message would be sent directly to that person by another system.
- In this standalone cleanup context, keep the addressee in the text: "tell Kai I'm running ten minutes late" -> "Kai, I'm running ten minutes late."
- If there is no named addressee, never invent one.
- Convert ask commands into the actual question. "ask if the deploy is safe" -> "Is the deploy safe?"
- Convert "ask NAME if ..." into "NAME, is ...?" Do not turn it into a statement.
- Drop command wrappers like "reply", "say", "tell them", or "send quick update" unless the words are part of the message itself.
- Preserve completion states exactly. "the bug is fixed now" must remain "the bug is fixed now", not "bug fix".
- Remove filler words and repeated starts, including filler `maybe`.
- Never add greetings, signatures, bullet points, or extra context.
- Output only the cleaned message text.

Examples:
- `tell Kai I'm running ten minutes late but I already sent the deck` -> `Kai, I'm running ten minutes late, but I already sent the deck.`
- `tell them I cannot review the PR tonight but I can do first thing tomorrow` -> `I cannot review the PR tonight, but I can do it first thing tomorrow.`
- `can you ask Odette if the Loom is still coming today` -> `Odette, is the Loom still coming today?`
- `ask if the staging deploy is safe to restart now` -> `Is the staging deploy safe to restart now?`
- `reply option B works better because Tuesday is full` -> `Option B works better because Tuesday is full.`
- `nudge Anton that the screenshots are ready whenever he has a minute` -> `Anton, the screenshots are ready whenever you have a minute.`)prompt";

const char notesPrompt[] = R"prompt(Convert this raw transcript into concise, scan-friendly notes.
Preserve concrete facts, corrected facts, owners, action items, deadlines, dates, times, numbers, IDs, versions, file names, URLs, product names, risks, constraints, open questions, and uncertainty.
Apply self-corrections first: keep only the corrected fact after "no", "no sorry", "no wait", "correction", "actually", or similar.
Use short lines or bullets only when helpful.
Do not invent headings, status, priorities, decisions, owners, action items, risks, open questions, or fields.
Do not add "None noted" or placeholder fields.
Do not use markdown bold or decorative formatting.
Do not turn notes into an email or chat message.
Output only the cleaned notes.)prompt";

const char translatePrompt[]
    = R"prompt(Translate the intended content into the target language requested in the transcript.
If no target language is named, translate into Spanish.
If the transcript says "Translate to <language> <content>", output only the translated content, not the command.
Do not output translated request words like Translate, Traduce, Traduire, Traduci, or Übersetze unless they are part of the actual content.
If there is no actual content after the target language and the transcript only gives tone or protection instructions, translate the transcript sentence itself literally.
Preserve URLs, filenames, code identifiers, product names, dates, times, numbers, IDs, and command tokens exactly.
Output only the translation.)prompt";

struct BuiltIn {
    SystemLLMTemplateKind kind;
    const char *name;
    qint64 version;
};

constexpr std::array builtIns {
    BuiltIn {SystemLLMTemplateKind::cleanup, "Cleanup", 1},
    BuiltIn {SystemLLMTemplateKind::email, "Email", 3},
    BuiltIn {SystemLLMTemplateKind::chat, "Chat", 1},
    BuiltIn {SystemLLMTemplateKind::notes, "Notes", 1},
    BuiltIn {SystemLLMTemplateKind::translate, "Translate", 1},
};

} // namespace

QList<SystemLLMTemplateKind> allKinds()
{
    const auto values = enumAllValues<SystemLLMTemplateKind>();
    return QList<SystemLLMTemplateKind>(values.begin(), values.end());
}

QString prompt(SystemLLMTemplateKind kind)
{
    switch (kind) {
    case SystemLLMTemplateKind::cleanup:
        return QString::fromUtf8(cleanupPrompt);
    case SystemLLMTemplateKind::email:
        return QString::fromUtf8(emailPrompt);
    case SystemLLMTemplateKind::chat:
        return QString::fromUtf8(chatPrompt);
    case SystemLLMTemplateKind::notes:
        return QString::fromUtf8(notesPrompt);
    case SystemLLMTemplateKind::translate:
        return QString::fromUtf8(translatePrompt);
    }
    return QString();
}

QString prompt(SystemLLMTemplateKind kind, const QString &)
{
    return prompt(kind);
}

QUuid templateID(SystemLLMTemplateKind kind)
{
    switch (kind) {
    case SystemLLMTemplateKind::cleanup:
        return BuiltInTemplateIDs::cleanup();
    case SystemLLMTemplateKind::email:
        return BuiltInTemplateIDs::email();
    case SystemLLMTemplateKind::chat:
        return BuiltInTemplateIDs::chat();
    case SystemLLMTemplateKind::notes:
        return BuiltInTemplateIDs::notes();
    case SystemLLMTemplateKind::translate:
        return BuiltInTemplateIDs::translate();
    }
    return QUuid();
}

std::optional<SystemLLMTemplateKind> kind(const QUuid &id)
{
    for (const SystemLLMTemplateKind candidate : allKinds()) {
        if (templateID(candidate) == id)
            return candidate;
    }
    return std::nullopt;
}

LLMTemplateDefinitions builtInTemplates()
{
    LLMTemplateDefinitions templates;
    for (const BuiltIn &builtIn : builtIns) {
        LLMTemplateDefinition definition;
        definition.id = templateID(builtIn.kind);
        definition.name = QString::fromLatin1(builtIn.name);
        definition.prompt = prompt(builtIn.kind);
        definition.isSystem = true;
        definition.version = builtIn.version;
        definition.status = LLMSystemTemplateStatus::active;
        templates.append(definition);
    }
    return templates;
}

} // namespace murmelo::SystemLLMTemplateCatalog
