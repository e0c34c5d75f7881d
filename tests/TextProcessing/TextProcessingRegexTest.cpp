#include "TextProcessing/TextProcessingRegex.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(TextProcessingRegexTest, FullRangeCountsUtf16CodeUnits)
{
    EXPECT_EQ(TextProcessingRegex::fullRange(QString()), (TextProcessingRegex::Range {0, 0}));
    EXPECT_EQ(TextProcessingRegex::fullRange(QStringLiteral("😀")), (TextProcessingRegex::Range {0, 2}));
    EXPECT_EQ(TextProcessingRegex::fullRange(QStringLiteral("é😀a")), (TextProcessingRegex::Range {0, 4}));
}

TEST(TextProcessingRegexTest, CountingReplacementCountsEveryMatch)
{
    const QRegularExpression regex = TextProcessingRegex::compile(QStringLiteral("\\bab\\b"));
    QString unchanged = QStringLiteral("abc cab");
    const auto *data = unchanged.constData();
    EXPECT_EQ(TextProcessingRegex::replaceMatchesCounting(unchanged, regex, QStringLiteral("x")), 0);
    EXPECT_EQ(unchanged, QStringLiteral("abc cab"));
    EXPECT_EQ(unchanged.constData(), data) << "a text without a match is not rebuilt";

    QString same = QStringLiteral("ab ab ab");
    EXPECT_EQ(TextProcessingRegex::replaceMatchesCounting(same, regex, QStringLiteral("ab")), 3);
    EXPECT_EQ(same, QStringLiteral("ab ab ab"));
}

struct TemplateCase {
    const char *description;
    const char *pattern;
    QString text;
    QString templ;
    QString expected;
};

void PrintTo(const TemplateCase &c, std::ostream *os)
{
    *os << c.description;
}

class TextProcessingTemplateTest : public ::testing::TestWithParam<TemplateCase> { };

TEST_P(TextProcessingTemplateTest, ExpandsGroupsAndEscapes)
{
    const TemplateCase &c = GetParam();
    const QRegularExpression regex = TextProcessingRegex::compile(QString::fromUtf8(c.pattern));
    ASSERT_TRUE(regex.isValid());
    EXPECT_EQ(TextProcessingRegex::replaceMatches(c.text, regex, c.templ), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Templates, TextProcessingTemplateTest,
    ::testing::Values(TemplateCase {"groups", "([.,])([A-Za-z])", "a,b.c", "$1 $2", "a, b. c"},
        TemplateCase {"whole match", "b+", "abbc", "[$0]", "a[bb]c"},
        TemplateCase {"backslash makes the dollar literal", "b", "abc", "\\$1\\\\", "a$1\\c"},
        TemplateCase {"group number stops at the last group", "(a)", "a", "$10", "a0"},
        TemplateCase {"group that did not take part is empty", "(x)?b", "ab", "<$1>", "a<>"},
        TemplateCase {"emoji around matches stay whole", "o", "😀o😀", "0", "😀0😀"},
        TemplateCase {"empty template deletes", "\\s+", "a  b", "", "ab"}));

TEST(TextProcessingRegexTest, EscapedPatternMatchesOnlyTheLiteral)
{
    for (const QString &literal :
        {QStringLiteral("a.b"), QStringLiteral("(x)[y]{2}*+?^$|\\"), QStringLiteral("naïve 😀")}) {
        const QRegularExpression regex = TextProcessingRegex::compile(
            QStringLiteral("^") + TextProcessingRegex::escapedPattern(literal) + "$");
        ASSERT_TRUE(regex.isValid()) << literal.toStdString();
        EXPECT_TRUE(regex.match(literal).hasMatch()) << literal.toStdString();
    }
    const QRegularExpression dot = TextProcessingRegex::compile(TextProcessingRegex::escapedPattern("a.b"));
    EXPECT_FALSE(dot.match(QStringLiteral("axb")).hasMatch());
}

TEST(TextProcessingRegexTest, EscapedTemplateInsertsTheLiteral)
{
    const QRegularExpression regex = TextProcessingRegex::compile(QStringLiteral("(x)"));
    for (const QString &literal : {QStringLiteral("$1"), QStringLiteral("a\\b"), QStringLiteral("\\$0 😀")})
        EXPECT_EQ(TextProcessingRegex::replaceMatches(
                      QStringLiteral("-x-"), regex, TextProcessingRegex::escapedTemplate(literal)),
            QStringLiteral("-") + literal + QStringLiteral("-"));
}

TEST(TextProcessingRegexTest, WordBoundariesKnowAccentedLetters)
{
    const QRegularExpression regex = TextProcessingRegex::compile(QStringLiteral("\\bcaf\\b"));
    EXPECT_FALSE(regex.match(QStringLiteral("café")).hasMatch());
    EXPECT_TRUE(regex.match(QStringLiteral("caf😀")).hasMatch());
}

} // namespace
