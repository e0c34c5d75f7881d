#include "TextProcessing/TextProcessingPipeline.h"
#include "TextProcessing/TextProcessingUtility.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <thread>

using namespace murmelo;

namespace {

// Appends its feature's name to the text and to a shared log, so that a test sees
// which stages ran and in which order.
class RecordingStage final : public TextProcessingStage {
public:
    RecordingStage(TextProcessingFeature feature, QStringList *log)
        : m_feature(feature)
        , m_log(log)
    {
    }
    TextProcessingFeature feature() const override { return m_feature; }
    QString process(const QString &text, TextProcessingContext &context) override
    {
        m_log->append(enumToString(m_feature));
        context.metrics.usedFeatures.insert(m_feature);
        return text + QLatin1Char('|') + enumToString(m_feature);
    }

private:
    TextProcessingFeature m_feature;
    QStringList *m_log;
};

struct RecordingPipeline {
    QStringList log;
    TextProcessingPipeline pipeline;

    RecordingPipeline()
        : pipeline(makeStages(&log))
    {
    }

    static TextProcessingPipeline::StageList makeStages(QStringList *log)
    {
        TextProcessingPipeline::StageList stages;
        for (const auto &stage : TextProcessingPipeline::defaultStages())
            stages.append(std::make_shared<RecordingStage>(stage->feature(), log));
        return stages;
    }
};

TextProcessingFeatureSet featureSet(const QStringList &names)
{
    TextProcessingFeatureSet set;
    for (const QString &name : names)
        set.insert(*enumFromString<TextProcessingFeature>(name));
    return set;
}

WordReplacementRules oneRule(const QString &original, const QString &replacement)
{
    return {WordReplacementRule {original, replacement, false}};
}

TEST(TextProcessingPipelineTest, DefaultStagesRunNumbersFirstAndParagraphsLast)
{
    QStringList names;
    for (const auto &stage : TextProcessingPipeline::defaultStages())
        names.append(enumToString(stage->feature()));
    EXPECT_EQ(names,
        QStringList({"number_conversion", "instruction_normalization", "filler_removal", "word_replacement",
            "cleanup", "paragraph_segmentation"}));
}

struct GatingCase {
    const char *description;
    TextProcessingSettings settings;
    QStringList ran;
};

void PrintTo(const GatingCase &c, std::ostream *os)
{
    *os << c.description;
}

class TextProcessingPipelineGatingTest : public ::testing::TestWithParam<GatingCase> { };

TEST_P(TextProcessingPipelineGatingTest, RunsTheSwitchedOnStagesInOrder)
{
    const GatingCase &c = GetParam();
    RecordingPipeline recording;
    const TextProcessingResult result = recording.pipeline.process(QStringLiteral("x"), c.settings);
    EXPECT_EQ(recording.log, c.ran);
    EXPECT_EQ(result.text, QStringLiteral("x|") + c.ran.join(QLatin1Char('|')));
    EXPECT_EQ(result.metrics.usedFeatures, featureSet(c.ran));
}

INSTANTIATE_TEST_SUITE_P(Settings, TextProcessingPipelineGatingTest,
    ::testing::Values(GatingCase {"both switches off, no rules",
                          {.normalizeInstructions = false, .convertNumbers = false, .wordReplacements = {}},
                          {"filler_removal", "cleanup", "paragraph_segmentation"}},
        GatingCase {"numbers on by default", {},
            {"number_conversion", "filler_removal", "cleanup", "paragraph_segmentation"}},
        GatingCase {"everything on",
            {.normalizeInstructions = true, .convertNumbers = true, .wordReplacements = oneRule("a", "b")},
            {"number_conversion", "instruction_normalization", "filler_removal", "word_replacement",
                "cleanup", "paragraph_segmentation"}},
        GatingCase {"one rule switches word replacement on",
            {.normalizeInstructions = false,
                .convertNumbers = false,
                .wordReplacements = oneRule("zzz", "y")},
            {"filler_removal", "word_replacement", "cleanup", "paragraph_segmentation"}}));

TEST(TextProcessingPipelineTest, EmptyTextRunsNoStageEvenWithEverythingOn)
{
    RecordingPipeline recording;
    const TextProcessingResult result = recording.pipeline.process(QString(),
        {.normalizeInstructions = true, .convertNumbers = true, .wordReplacements = oneRule("a", "b")});
    EXPECT_TRUE(recording.log.isEmpty());
    EXPECT_EQ(result, (TextProcessingResult {QString(), TextProcessingMetrics()}));
}

TEST(TextProcessingPipelineTest, OneSpacePassesTheStagesThatAlwaysRun)
{
    RecordingPipeline recording;
    recording.pipeline.process(
        QStringLiteral(" "), {.normalizeInstructions = false, .convertNumbers = false});
    EXPECT_EQ(recording.log, QStringList({"filler_removal", "cleanup", "paragraph_segmentation"}));

    // The real stages make nothing of it.
    const TextProcessingResult result
        = TextProcessingPipeline::shared().process(QStringLiteral(" "), TextProcessingSettings());
    EXPECT_EQ(result.text, QString());
    EXPECT_TRUE(result.metrics.usedFeatures.isEmpty());
}

TEST(TextProcessingPipelineTest, NumbersAreConvertedBeforeInstructionsAndFillers)
{
    // "point" right after a number is a decimal point, never a spoken full stop.
    const TextProcessingResult result
        = TextProcessingPipeline::shared().process(QStringLiteral("version two point five period"),
            {.normalizeInstructions = true, .convertNumbers = true});
    EXPECT_EQ(result.text, QStringLiteral("Version 2.5."));
    EXPECT_EQ(result.metrics.numberConversions, 1);
    EXPECT_EQ(result.metrics.instructionConversions, 1);
}

TEST(TextProcessingPipelineTest, SwitchedOffNumberConversionLeavesNoTrace)
{
    const TextProcessingResult result = TextProcessingPipeline::shared().process(
        QStringLiteral("twenty one apples"), {.normalizeInstructions = false, .convertNumbers = false});
    EXPECT_EQ(result.text, QStringLiteral("Twenty one apples"));
    EXPECT_FALSE(result.metrics.usedFeatures.contains(TextProcessingFeature::numberConversion));
    EXPECT_FALSE(result.metrics.errorStages.contains(TextProcessingFeature::numberConversion));
    EXPECT_EQ(result.metrics.numberConversions, 0);
}

TEST(TextProcessingPipelineTest, RunsGiveEqualIndependentMetrics)
{
    const TextProcessingSettings settings {.normalizeInstructions = true,
        .convertNumbers = true,
        .wordReplacements = oneRule("gonna", "going to")};
    const QString text = QStringLiteral("um, I'm gonna buy twenty one apples uh comma thanks");
    const TextProcessingResult first = TextProcessingPipeline::shared().process(text, settings);
    const TextProcessingResult second = TextProcessingPipeline::shared().process(text, settings);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.text, QStringLiteral("I'm going to buy 21 apples, thanks"));
    EXPECT_EQ(first.metrics.fillersRemoved, 2);
    EXPECT_EQ(first.metrics.replacementsApplied, 1);
    EXPECT_EQ(first.metrics.numberConversions, 1);
    EXPECT_EQ(first.metrics.instructionConversions, 1);
    EXPECT_EQ(first.metrics.usedFeatures,
        (TextProcessingFeatureSet {TextProcessingFeature::numberConversion,
            TextProcessingFeature::instructionNormalization, TextProcessingFeature::fillerRemoval,
            TextProcessingFeature::wordReplacement}));
    EXPECT_TRUE(first.metrics.errorStages.isEmpty());
}

TEST(TextProcessingPipelineTest, SharedPipelineIsOneObject)
{
    EXPECT_EQ(&TextProcessingPipeline::shared(), &TextProcessingPipeline::shared());
    EXPECT_EQ(&TextProcessingUtility::pipeline(), &TextProcessingPipeline::shared());
}

// Several threads share the pipeline and its word-replacement cache, each with its own
// rule list, so the cache is replaced while other runs use it.
TEST(TextProcessingPipelineTest, ThreadsRunTheSharedPipelineAtOnce)
{
    struct Job {
        TextProcessingSettings settings;
        QString text;
        QString expected;
    };
    const QList<Job> jobs {
        {{.normalizeInstructions = true, .wordReplacements = oneRule("cat", "dog")},
            QStringLiteral("the cat sat period the cat ran"), QStringLiteral("the dog sat. the dog ran")},
        {{.normalizeInstructions = false, .wordReplacements = oneRule("sat", "stood")},
            QStringLiteral("um, the cat sat on twenty two mats"), QStringLiteral("the cat stood on 22 mats")},
        {{.normalizeInstructions = false,
             .wordReplacements
             = {WordReplacementRule {"cat", "🐈", false}, WordReplacementRule {"mat", "rug", true}}},
            QStringLiteral("🎉cat🎉 on the mat, Mat"), QStringLiteral("🎉🐈🎉 on the rug, Mat")},
    };

    QMutex failuresMutex;
    QStringList failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            const Job &job = jobs.at(t % jobs.size());
            for (int i = 0; i < 300; ++i) {
                const TextProcessingResult result = TextProcessingUtility::process(job.text, job.settings);
                if (result.text != job.expected) {
                    QMutexLocker lock(&failuresMutex);
                    failures.append(result.text);
                    return;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, QStringList());
}

TEST(TextProcessingUtilityTest, ProcessUsesTheGivenSwitches)
{
    const QString text = QStringLiteral("hello comma world");
    EXPECT_EQ(TextProcessingUtility::process(text, {.normalizeInstructions = true}).text,
        QStringLiteral("Hello, world"));
    EXPECT_EQ(TextProcessingUtility::process(text, {.normalizeInstructions = false}).text,
        QStringLiteral("Hello comma world"));
    EXPECT_EQ(TextProcessingUtility::process(QString(), {.normalizeInstructions = true}),
        (TextProcessingResult {QString(), TextProcessingMetrics()}));
}

// Text that is not valid UTF-16 (a lone surrogate) cannot be matched; it must still
// come through whole.
TEST(TextProcessingPipelineTest, InvalidUtf16LosesNothing)
{
    QString text = QStringLiteral("twenty one gonna comma notes.md ");
    text.append(QChar(0xD800));
    const TextProcessingResult result = TextProcessingPipeline::shared().process(
        text, {.normalizeInstructions = true, .wordReplacements = oneRule("gonna", "going to")});
    EXPECT_TRUE(result.text.contains(QChar(0xD800)));
    EXPECT_TRUE(result.text.contains(QStringLiteral("notes.md")));
}

} // namespace
