#include "TextProcessing/ParagraphSegmentationStage.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

QStringList numberedSentences(int count)
{
    QStringList sentences;
    for (int i = 1; i <= count; ++i)
        sentences.append(QStringLiteral("This is sentence number %1 of the line.").arg(i));
    return sentences;
}

QList<qsizetype> paragraphSizes(const QList<QStringList> &paragraphs)
{
    QList<qsizetype> sizes;
    for (const QStringList &paragraph : paragraphs)
        sizes.append(paragraph.size());
    return sizes;
}

QString runStage(const QString &text, TextProcessingMetrics *metrics = nullptr)
{
    ParagraphSegmentationStage stage;
    TextProcessingContext context;
    const QString result = stage.process(text, context);
    if (metrics)
        *metrics = context.metrics;
    return result;
}

struct GroupingCase {
    int sentences;
    QList<qsizetype> paragraphs;
};

class ParagraphGroupingTest : public ::testing::TestWithParam<GroupingCase> { };

TEST_P(ParagraphGroupingTest, GroupsALineOfNSentences)
{
    const GroupingCase &c = GetParam();
    const QString line = numberedSentences(c.sentences).join(QLatin1Char(' '));
    const QString formatted = ParagraphSegmentationStage::formatLine(line);
    QList<qsizetype> sizes;
    for (const QString &paragraph : formatted.split(QStringLiteral("\n\n")))
        sizes.append(ParagraphSegmentationStage::splitSentences(paragraph).size());
    EXPECT_EQ(sizes, c.paragraphs);
    if (c.paragraphs.size() == 1) {
        EXPECT_EQ(formatted, line);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParagraphGroupingTest,
    ::testing::Values(GroupingCase {1, {1}}, GroupingCase {4, {4}}, GroupingCase {5, {3, 2}},
        GroupingCase {6, {3, 3}}, GroupingCase {7, {3, 4}}, GroupingCase {8, {3, 3, 2}},
        GroupingCase {9, {3, 3, 3}}, GroupingCase {10, {3, 3, 4}}, GroupingCase {11, {4, 4, 3}},
        GroupingCase {12, {4, 4, 4}}, GroupingCase {13, {4, 4, 5}}, GroupingCase {14, {4, 4, 6}},
        GroupingCase {15, {4, 4, 4, 3}}, GroupingCase {18, {4, 4, 4, 6}}));

TEST(ParagraphSegmentationStageTest, GroupSentencesUsesTheLineLength)
{
    EXPECT_EQ(paragraphSizes(ParagraphSegmentationStage::groupSentences(
                  numberedSentences(5), ParagraphSegmentationStage::LineLength::long_)),
        QList<qsizetype>({5}));
    EXPECT_EQ(paragraphSizes(ParagraphSegmentationStage::groupSentences(
                  numberedSentences(5), ParagraphSegmentationStage::LineLength::regular)),
        QList<qsizetype>({3, 2}));
}

TEST(ParagraphSegmentationStageTest, ShortTextsAreNeverTouched)
{
    // Blank lines and trailing blanks; the run of x fills the text to the length wanted.
    auto untidy = [](int length) {
        const QString head = QStringLiteral("  a  \n\n\n\nb");
        const QString tail = QStringLiteral("   ");
        return head + QString(length - head.size() - tail.size(), QLatin1Char('x')) + tail;
    };
    TextProcessingMetrics metrics;
    EXPECT_EQ(runStage(untidy(80), &metrics), untidy(80));
    EXPECT_TRUE(metrics.usedFeatures.isEmpty());

    EXPECT_EQ(runStage(untidy(81), &metrics), QStringLiteral("a\n\n") + untidy(81).mid(9).trimmed());
    EXPECT_TRUE(metrics.usedFeatures.contains(TextProcessingFeature::paragraphSegmentation));
}

TEST(ParagraphSegmentationStageTest, CountsUserPerceivedCharacters)
{
    // 41 emoji are 82 code units but 41 characters: still short.
    QString emoji;
    for (int i = 0; i < 41; ++i)
        emoji += QStringLiteral("😀");
    const QString text = QStringLiteral("  ") + emoji + QStringLiteral("  ");
    EXPECT_EQ(ParagraphSegmentationStage::characterCount(text), 45);
    EXPECT_EQ(runStage(text), text);
    EXPECT_EQ(ParagraphSegmentationStage::characterCount(QStringLiteral("e\u0301")), 1);
}

TEST(ParagraphSegmentationStageTest, TidiesLinesOfLongTexts)
{
    const QString first = QStringLiteral("The first line holds one sentence that is long enough.");
    const QString second = QStringLiteral("The second line holds another sentence.");
    TextProcessingMetrics metrics;
    EXPECT_EQ(runStage(QStringLiteral("  ") + first + QStringLiteral(" \n   \n\t") + second
                      + QStringLiteral("\n\n\n\n"),
                  &metrics),
        first + QLatin1Char('\n') + second);
    EXPECT_TRUE(metrics.usedFeatures.contains(TextProcessingFeature::paragraphSegmentation));

    for (const char *breaks : {"\n\n\n", "\n\n\n\n"}) {
        EXPECT_EQ(
            runStage(first + QString::fromLatin1(breaks) + second), first + QStringLiteral("\n\n") + second)
            << breaks;
    }
}

TEST(ParagraphSegmentationStageTest, TidyTextIsNotRecorded)
{
    const QString tidy
        = QStringLiteral("One sentence here. Another one there.\n\nA new paragraph with more words in it.");
    TextProcessingMetrics metrics;
    EXPECT_EQ(runStage(tidy, &metrics), tidy);
    EXPECT_TRUE(metrics.usedFeatures.isEmpty());
}

TEST(ParagraphSegmentationStageTest, SplitsOnlyTheLongLine)
{
    const QString shortLine = QStringLiteral("A short line.");
    const QString longLine = numberedSentences(5).join(QLatin1Char(' '));
    const QStringList sentences = numberedSentences(5);
    EXPECT_EQ(runStage(shortLine + QLatin1Char('\n') + longLine),
        shortLine + QLatin1Char('\n') + sentences.mid(0, 3).join(QLatin1Char(' ')) + QStringLiteral("\n\n")
            + sentences.mid(3).join(QLatin1Char(' ')));
}

TEST(ParagraphSegmentationStageTest, SplitSentencesTrimsAndDropsEmptyOnes)
{
    EXPECT_EQ(
        ParagraphSegmentationStage::splitSentences(QStringLiteral("  Hello there.   How are you?  Fine!  ")),
        QStringList({"Hello there.", "How are you?", "Fine!"}));
    EXPECT_EQ(ParagraphSegmentationStage::splitSentences(QStringLiteral("   ")), QStringList());
}

} // namespace
