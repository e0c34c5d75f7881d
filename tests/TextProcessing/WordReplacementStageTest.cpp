#include "TextProcessing/WordReplacementStage.h"
#include "TextProcessing/TextProcessingReporter.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace murmelo;

namespace {

WordReplacementRule rule(const QString &original, const QString &replacement, bool caseSensitive = false)
{
    return {original, replacement, caseSensitive};
}

struct ReplacementCase {
    const char *description;
    WordReplacementRules rules;
    QString input;
    QString expected;
    qint64 applied;
    qint64 caseSensitiveApplied;
};

void PrintTo(const ReplacementCase &c, std::ostream *os)
{
    *os << c.description;
}

class WordReplacementTest : public ::testing::TestWithParam<ReplacementCase> { };

TEST_P(WordReplacementTest, AppliesTheRules)
{
    const ReplacementCase &c = GetParam();
    WordReplacementStage stage;
    TextProcessingContext context {{.wordReplacements = c.rules}, {}};
    EXPECT_EQ(stage.process(c.input, context), c.expected);
    EXPECT_EQ(context.metrics.replacementsApplied, c.applied);
    EXPECT_EQ(context.metrics.caseSensitiveReplacementsApplied, c.caseSensitiveApplied);
    EXPECT_EQ(context.metrics.usedFeatures.contains(TextProcessingFeature::wordReplacement), c.applied > 0);
    EXPECT_TRUE(context.metrics.errorStages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rules, WordReplacementTest,
    ::testing::Values(ReplacementCase {"case-insensitive", {rule("gonna", "going to")}, "Gonna go, GONNA go",
                          "going to go, going to go", 2, 0},
        ReplacementCase {"case-sensitive", {rule("Api", "API", true)}, "Api and api", "API and api", 1, 1},
        ReplacementCase {
            "whole words only", {rule("cat", "dog")}, "concatenate the cat", "concatenate the dog", 1, 0},
        ReplacementCase {"dot is literal", {rule("a.b", "X")}, "axb a.b", "axb X", 1, 0},
        // Caseless matching pairs "k" with the Kelvin sign and "s" with the long s.
        ReplacementCase {"caseless partners outside ASCII", {rule("kiss", "hug"), rule("ski", "sled")},
            "\u212Aiss and \u017Fki", "hug and sled", 2, 0},
        ReplacementCase {"a rule sees what an earlier rule wrote",
            {rule("cat", "big dog"), rule("dog", "wolf")}, "the cat", "the big wolf", 2, 0},
        ReplacementCase {
            "other metacharacters are literal", {rule("f(x)*", "y")}, "f(x)*z fxxz", "yz fxxz", 1, 0},
        ReplacementCase {
            "dollar group inserted as typed", {rule("price", "$1")}, "the price", "the $1", 1, 0},
        ReplacementCase {
            "backslash inserted as typed", {rule("path", "C:\\dir")}, "a path", "a C:\\dir", 1, 0},
        ReplacementCase {"empty original ignored", {rule("", "x"), rule("b", "c")}, "a b", "a c", 1, 0},
        ReplacementCase {"empty replacement deletes the word", {rule("foo", "")}, "a foo b", "a  b", 1, 0},
        ReplacementCase {
            "rules chain", {rule("alpha", "beta"), rule("beta", "gamma")}, "alpha", "gamma", 2, 0},
        ReplacementCase {"file names untouched", {rule("notes", "memo")}, "open notes.md and notes",
            "open notes.md and memo", 1, 0},
        ReplacementCase {"rule that never matches", {rule("zebra", "horse")}, "no match", "no match", 0, 0},
        ReplacementCase {"accented letters are word letters", {rule("caf", "X")}, "café caf", "café X", 1, 0},
        ReplacementCase {
            "accented original ignores case", {rule("école", "school")}, "Une ÉCOLE", "Une school", 1, 0},
        ReplacementCase {"emoji beside the word", {rule("gonna", "going to")}, "🎉gonna🎉 gonna😀",
            "🎉going to🎉 going to😀", 2, 0},
        ReplacementCase {"emoji in the rule", {rule("🎉", "party")}, "a 🎉 b", "a 🎉 b", 0, 0},
        ReplacementCase {"emoji replacement", {rule("party", "🎉")}, "party time", "🎉 time", 1, 0}));

TEST(WordReplacementStageTest, EmptyRuleListTouchesNothing)
{
    WordReplacementStage stage;
    TextProcessingContext context;
    EXPECT_EQ(stage.process(QStringLiteral("some text"), context), QStringLiteral("some text"));
    EXPECT_EQ(context.metrics, TextProcessingMetrics());
    EXPECT_EQ(stage.compilationCount(), 0);
}

TEST(WordReplacementStageTest, CompilesOncePerDistinctRuleList)
{
    WordReplacementStage stage;
    const WordReplacementRules rules {rule("a", "b"), rule("c", "d")};
    TextProcessingContext context {{.wordReplacements = rules}, {}};
    stage.process(QStringLiteral("a c"), context);
    stage.process(QStringLiteral("c a"), context);
    EXPECT_EQ(stage.compilationCount(), 1);

    const QList<WordReplacementRules> edits {
        {rule("c", "d"), rule("a", "b")},
        {rule("a", "b"), rule("c", "d", true)},
        {rule("a", "B"), rule("c", "d", true)},
        {rule("A", "B"), rule("c", "d", true)},
        {rule("A", "B")},
    };
    qint64 expected = 1;
    for (const WordReplacementRules &edited : edits) {
        TextProcessingContext editedContext {{.wordReplacements = edited}, {}};
        stage.process(QStringLiteral("a c"), editedContext);
        EXPECT_EQ(stage.compilationCount(), ++expected);
    }
}

// A rule whose text is not valid UTF-16 (a lone surrogate) cannot become an expression.
TEST(WordReplacementStageTest, RuleThatDoesNotCompileIsReportedOnceAndCountedEveryTime)
{
    QList<TrackedError> reports;
    TextProcessingReporter::ScopedSink sink(
        [&reports](const TrackedError &error, const char *) { reports.append(error); });

    QString broken = QStringLiteral("ab");
    broken.append(QChar(0xD800));
    const WordReplacementRules rules {rule(broken, "x"), rule("cat", "dog")};
    WordReplacementStage stage;
    for (int i = 0; i < 2; ++i) {
        TextProcessingContext context {{.wordReplacements = rules}, {}};
        EXPECT_EQ(stage.process(QStringLiteral("a cat"), context), QStringLiteral("a dog"));
        EXPECT_EQ(context.metrics.replacementErrors, 1);
        EXPECT_EQ(
            context.metrics.errorStages, TextProcessingFeatureSet {TextProcessingFeature::wordReplacement});
        EXPECT_EQ(context.metrics.replacementsApplied, 1);
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().code, QStringLiteral("text_processing_regex_compile_failed"));
    EXPECT_EQ(reports.first().message, QStringLiteral("Failed to create regex for replacement"));
    EXPECT_EQ(reports.first().operation, QStringLiteral("apply_replacements"));
    EXPECT_TRUE(reports.first().underlyingError.has_value());
    EXPECT_TRUE(reports.first().extraProperties.contains(QStringLiteral("original")));
}

TEST(WordReplacementStageTest, ThreadsWithDifferentRuleListsShareTheStage)
{
    WordReplacementStage stage;
    struct Job {
        WordReplacementRules rules;
        QString text;
        QString expected;
    };
    const QList<Job> jobs {
        {{rule("cat", "dog")}, QStringLiteral("the cat 🐈 sat"), QStringLiteral("the dog 🐈 sat")},
        {{rule("sat", "stood"), rule("the", "a", true)}, QStringLiteral("the cat sat"),
            QStringLiteral("a cat stood")},
        {{rule("é", "e")}, QStringLiteral("é café"), QStringLiteral("e café")},
    };
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            const Job &job = jobs.at(t % jobs.size());
            for (int i = 0; i < 500; ++i) {
                TextProcessingContext context {{.wordReplacements = job.rules}, {}};
                if (stage.process(job.text, context) != job.expected)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
