#include "Cloud/SharedLocalSpeechModelPolicy.h"
#include "Cloud/SharedRewritePromptCatalog.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(SharedRewritePromptCatalog, TemplatesAndUserMessages)
{
    using T = SharedRewriteTemplateID;
    EXPECT_EQ(SharedRewritePromptCatalog::selectableTemplateIDs(),
        (QList<T> {T::cleanup, T::email, T::chat, T::notes}));
    EXPECT_EQ(enumFromString<T>(u"email"), T::email);
    EXPECT_FALSE(enumFromString<T>(u"Email").has_value());

    const auto cleanup = SharedRewritePromptCatalog::definition(T::cleanup);
    EXPECT_EQ(cleanup.displayName, QStringLiteral("Cleanup"));
    EXPECT_EQ(SharedRewritePromptCatalog::cleanupSystemPrompt(), cleanup.systemPrompt);
    EXPECT_TRUE(cleanup.systemPrompt.startsWith(
        QStringLiteral("You rewrite dictated text for Murmelo.\nReturn only the rewritten text.")));
    EXPECT_EQ(cleanup.systemPrompt.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(SharedRewritePromptCatalog::definition(T::notes).systemPrompt.endsWith(
        QStringLiteral("Do not add headings, markdown fences, commentary, or facts the user did not say.")));
    EXPECT_EQ(SharedRewritePromptCatalog::definition(T::chat).shortDescription,
        QStringLiteral("Make dictated text sound like a short natural message."));

    EXPECT_EQ(SharedRewritePromptCatalog::cleanupUserMessage(QString()),
        QStringLiteral("Rewrite this dictated text:\n\n"));
    EXPECT_EQ(SharedRewritePromptCatalog::userMessage(T::email, QStringLiteral(" hi\n")),
        QStringLiteral("Rewrite this dictated text as email-ready body text:\n\n hi\n"));
    EXPECT_EQ(SharedRewritePromptCatalog::definition(T::chat).userMessage(QStringLiteral("x")),
        QStringLiteral("Rewrite this dictated text as a short chat message:\n\nx"));
}

TEST(SharedLocalSpeechModelPolicy, DefaultChoiceFollowsTheLanguages)
{
    using C = SharedLocalSpeechModelChoice;
    const struct {
        const char *primary;
        QStringList secondary;
        C expected;
    } cases[] = {
        {"en-US", {}, C::englishFast},
        {" EN_gb", {QStringLiteral("   "), QStringLiteral("-")}, C::englishFast},
        {"-en", {}, C::englishFast},
        {"en", {QStringLiteral("en")}, C::multilingual},
        {"en", {QStringLiteral("fr-CA")}, C::multilingual},
        {"de", {}, C::multilingual},
        {"", {}, C::multilingual},
        {"  ", {}, C::multilingual},
        {"_", {}, C::multilingual},
        {"eng", {}, C::multilingual},
        {"english", {}, C::multilingual},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(
            SharedLocalSpeechModelPolicy::defaultChoice(QString::fromUtf8(entry.primary), entry.secondary),
            entry.expected)
            << entry.primary;
    EXPECT_EQ(SharedLocalSpeechModelPolicy::baseCode(QStringLiteral("zh-Hant-TW")), QStringLiteral("zh"));
    EXPECT_FALSE(SharedLocalSpeechModelPolicy::baseCode(QStringLiteral("-_")).has_value());
}

} // namespace
} // namespace murmelo
