#include "TextProcessing/FillerRemovalStage.h"
#include "TextProcessing/TextProcessingReporter.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct FillerCase {
    const char *description;
    QString input;
    QString expected;
    qint64 removed;
};

void PrintTo(const FillerCase &c, std::ostream *os)
{
    *os << c.description;
}

class FillerRemovalTest : public ::testing::TestWithParam<FillerCase> { };

TEST_P(FillerRemovalTest, RemovesFillers)
{
    const FillerCase &c = GetParam();
    FillerRemovalStage stage;
    TextProcessingContext context;
    EXPECT_EQ(stage.process(c.input, context), c.expected);
    EXPECT_EQ(context.metrics.fillersRemoved, c.removed);
    EXPECT_EQ(context.metrics.usedFeatures.contains(TextProcessingFeature::fillerRemoval), c.removed > 0);
    EXPECT_EQ(context.metrics.fillerErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Examples, FillerRemovalTest,
    ::testing::Values(FillerCase {"no fillers", "We can start now.", "We can start now.", 0},
        FillerCase {"opening filler", "Um, I think so.", "I think so.", 1},
        FillerCase {"after a sentence end", "Yes. Uh, we can.", "Yes. we can.", 1},
        FillerCase {"between commas", "I think, um, we should", "I think we should", 1},
        FillerCase {"in parentheses", "a (hmm) b", "a   b", 1},
        FillerCase {"between dashes", "I was - uh - thinking", "I was  thinking", 1},
        FillerCase {"en and em dashes", "I was \u2013 erm \u2014 thinking", "I was  thinking", 1},
        FillerCase {"bare um stays", "I think um we should", "I think um we should", 0},
        FillerCase {"word that begins with a filler", "I think, umbrella", "I think, umbrella", 0},
        FillerCase {"ermine is a word", "The ermine, erm, ran", "The ermine ran", 1},
        FillerCase {"well at the start", "Well, we can", " we can", 1},
        FillerCase {"so, that", "So, that's it.", "So, that's it.", 0},
        FillerCase {"so at a sentence start", "Fine. So, we go.", "Fine.  we go.", 1},
        FillerCase {"you know between commas", "It was, you know, fine", "It was fine", 1},
        FillerCase {"I mean in parentheses", "It was (I mean) fine", "It was   fine", 1},
        FillerCase {"two discourse fillers", "Now, listen. Actually, no", " listen.  no", 2},
        FillerCase {"upper case", "UM, OK", "OK", 1},
        FillerCase {"always removed hesitations", "so uhh this hmm is ahem fine", "so   this   is   fine", 3},
        FillerCase {"uh before a hyphen goes first", "He said uh-huh and left", "He said  -huh and left", 1},
        FillerCase {"uhhuh", "He said uhhuh and left", "He said   and left", 1},
        FillerCase {"hmm goes before mm hmm", "mm hmm okay", "mm   okay", 1},
        FillerCase {"hmm after a hyphen", "mm-hmm okay", "mm okay", 1},
        FillerCase {"accented neighbour", "Déjà, um, vu", "Déjà vu", 1},
        FillerCase {"emoji neighbour", "🎉 uh, yes", "🎉  , yes", 1}));

TEST(FillerRemovalStageTest, TablesHaveTheirSizes)
{
    EXPECT_EQ(FillerRemovalStage::alwaysRemovePatterns().size(), 9);
    EXPECT_EQ(FillerRemovalStage::targetedPatterns().size(), 5);
    EXPECT_EQ(FillerRemovalStage::contextualPatterns().size(), 4);
    for (const QString &pattern : FillerRemovalStage::alwaysRemovePatterns())
        EXPECT_TRUE(FillerRemovalStage::compile(pattern)) << pattern.toStdString();
    for (const auto &pair : FillerRemovalStage::targetedPatterns())
        EXPECT_TRUE(FillerRemovalStage::compileReplacements(pair)) << pair.first.toStdString();
    for (const auto &pair : FillerRemovalStage::contextualPatterns())
        EXPECT_TRUE(FillerRemovalStage::compileReplacements(pair)) << pair.first.toStdString();
}

TEST(FillerRemovalStageTest, PatternThatDoesNotCompileIsReportedAndLeftOut)
{
    QList<TrackedError> reports;
    QStringList functions;
    TextProcessingReporter::ScopedSink sink([&](const TrackedError &error, const char *function) {
        reports.append(error);
        functions.append(QString::fromLatin1(function));
    });
    EXPECT_FALSE(FillerRemovalStage::compile(QStringLiteral("(?i)\\buh(")));
    EXPECT_FALSE(FillerRemovalStage::compileReplacements({QStringLiteral("[um"), QString()}));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.at(0).code, QStringLiteral("text_processing_regex_compile_failed"));
    EXPECT_EQ(reports.at(0).domain, QStringLiteral("transcription.pipeline"));
    EXPECT_EQ(reports.at(0).message, QStringLiteral("Failed to compile filler regex"));
    EXPECT_EQ(reports.at(0).operation, QStringLiteral("compile_fillers"));
    EXPECT_EQ(reports.at(0).surface, QStringLiteral("text_processing"));
    EXPECT_FALSE(reports.at(0).retryable);
    EXPECT_TRUE(reports.at(0).underlyingError.has_value());
    EXPECT_EQ(reports.at(0).extraProperties.value("pattern").toString(), QStringLiteral("(?i)\\buh("));
    EXPECT_EQ(reports.at(1).message, QStringLiteral("Failed to compile filler replacement regex"));
    EXPECT_EQ(functions, QStringList({"compile(_:)", "compileReplacements(_:)"}));
}

} // namespace
