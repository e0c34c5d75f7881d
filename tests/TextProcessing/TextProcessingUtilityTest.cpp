#include "TextProcessing/TextProcessingUtility.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

QStringList sentences(int count, const char *word = "sentence")
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append(QStringLiteral("Here is %1 %2 of the text.").arg(QString::fromLatin1(word)).arg(i));
    return list;
}

QString joined(const QStringList &list, qsizetype from, qsizetype count = -1)
{
    return list.mid(from, count).join(QLatin1Char(' '));
}

TEST(TextProcessingUtilityTest, FormatParagraphsFallsBackToGroupsOfTwo)
{
    const QStringList three = sentences(3);
    ASSERT_GT(joined(three, 0).size(), 80);
    EXPECT_EQ(TextProcessingUtility::formatParagraphs(joined(three, 0)),
        joined(three, 0, 2) + QStringLiteral("\n\n") + joined(three, 2));
}

TEST(TextProcessingUtilityTest, FormatParagraphsJoinsLinesBeforeGrouping)
{
    // Eight sentences over two lines: groups of three, the single line break is gone.
    const QStringList eight = sentences(8);
    const QString text = joined(eight, 0, 4) + QLatin1Char('\n') + joined(eight, 4);
    EXPECT_EQ(TextProcessingUtility::formatParagraphs(text),
        joined(eight, 0, 3) + QStringLiteral("\n\n") + joined(eight, 3, 3) + QStringLiteral("\n\n")
            + joined(eight, 6));
}

TEST(TextProcessingUtilityTest, FormatParagraphsKeepsWhatTheStageSplit)
{
    const QStringList five = sentences(5);
    EXPECT_EQ(TextProcessingUtility::formatParagraphs(joined(five, 0)),
        joined(five, 0, 3) + QStringLiteral("\n\n") + joined(five, 3));
}

TEST(TextProcessingUtilityTest, FormatParagraphsLeavesShortAndTwoSentenceTexts)
{
    const QStringList two = sentences(2, "a rather long and wordy sentence");
    ASSERT_GT(joined(two, 0).size(), 80);
    EXPECT_EQ(TextProcessingUtility::formatParagraphs(QStringLiteral("  ") + joined(two, 0)), joined(two, 0));
    EXPECT_EQ(TextProcessingUtility::formatParagraphs(QStringLiteral(" One. Two. Three. ")),
        QStringLiteral(" One. Two. Three. "));
    EXPECT_EQ(TextProcessingUtility::formatParagraphs(QString()), QString());
}

struct ValidationCase {
    const char *description;
    QString original;
    QString replacement;
    TextProcessingUtility::ReplacementValidation expected;
};

void PrintTo(const ValidationCase &c, std::ostream *os)
{
    *os << c.description;
}

class ReplacementValidationTest : public ::testing::TestWithParam<ValidationCase> { };

TEST_P(ReplacementValidationTest, AcceptsOrRefusesTheRule)
{
    const ValidationCase &c = GetParam();
    EXPECT_EQ(TextProcessingUtility::validateReplacement(c.original, c.replacement), c.expected);
}

const TextProcessingUtility::ReplacementValidation valid {true, std::nullopt};
const TextProcessingUtility::ReplacementValidation emptyOriginal {
    false, QStringLiteral("Original word cannot be empty")};
const TextProcessingUtility::ReplacementValidation sameWords {
    false, QStringLiteral("Original and replacement cannot be the same")};

INSTANTIATE_TEST_SUITE_P(Rules, ReplacementValidationTest,
    ::testing::Values(ValidationCase {"blank original", "  \n ", "x", emptyOriginal},
        ValidationCase {"blank original and replacement", " ", "", emptyOriginal},
        ValidationCase {"same after trimming", "gonna", " gonna\n", sameWords},
        ValidationCase {"differs in case", "api", "API", valid},
        ValidationCase {"empty replacement removes the word", "um", "", valid},
        ValidationCase {"blank replacement removes the word", "um", "   ", valid},
        ValidationCase {"ordinary rule", "gonna", "going to", valid}));

} // namespace
