#include "TextProcessing/CleanupStage.h"
#include "TextProcessing/DottedTokenProtector.h"
#include "TextProcessing/StandaloneFilenameProtector.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct CleanupCase {
    const char *description;
    QString input;
    QString expected;
};

void PrintTo(const CleanupCase &c, std::ostream *os)
{
    *os << c.description;
}

class CleanupTest : public ::testing::TestWithParam<CleanupCase> { };

TEST_P(CleanupTest, TidiesTheText)
{
    const CleanupCase &c = GetParam();
    CleanupStage stage;
    TextProcessingContext context;
    EXPECT_EQ(stage.process(c.input, context), c.expected);
    EXPECT_EQ(context.metrics, TextProcessingMetrics());
}

INSTANTIATE_TEST_SUITE_P(Rules, CleanupTest,
    ::testing::Values(CleanupCase {"double space", "hello  world", "Hello world"},
        CleanupCase {"space before a comma", "Hello , world", "Hello, world"},
        CleanupCase {"comma after a question mark", "Really?, yes", "Really? yes"},
        CleanupCase {"semicolon before an exclamation mark", "ok;!", "Ok!"},
        CleanupCase {"missing space after a full stop", "yes.no", "Yes. no"},
        CleanupCase {"missing space after a comma", "a,b", "A, b"},
        CleanupCase {"em dash", "wait\u2014what", "Wait-what"},
        CleanupCase {"en dash", "pages 3\u20134", "Pages 3-4"},
        CleanupCase {"blanks around a line break", "line one \n  line two", "Line one\nline two"},
        CleanupCase {
            "file names keep their dots", "open notes.md and config.yaml", "Open notes.md and config.yaml"},
        CleanupCase {"leading file name keeps its case", "notes.md is ready", "notes.md is ready"},
        CleanupCase {"whole text a file name", "readme.md", "readme.md"},
        CleanupCase {"trimmed", " \n\t hello \n ", "Hello"}, CleanupCase {"white space only", " \n\t ", ""},
        CleanupCase {"only sentence start capitalised", "one. two", "One. two"},
        CleanupCase {"capital letter longer than one character", "ßtraße", "SStraße"},
        CleanupCase {"accented first letter", "école", "École"},
        CleanupCase {"emoji first stays", "😀 hi", "😀 hi"},
        CleanupCase {"emoji beside punctuation", "wow 😀 !", "Wow 😀!"}));

// The rule that puts a space after a mark before a letter leaves addresses, domain
// and file names and dotted abbreviations alone.
INSTANTIATE_TEST_SUITE_P(DottedTokens, CleanupTest,
    ::testing::Values(
        CleanupCase {"file name with another extension", "see index.php now", "See index.php now"},
        CleanupCase {"domain name", "visit example.com today", "Visit example.com today"},
        CleanupCase {"sub-domain", "mail.google.com is down", "Mail.google.com is down"},
        CleanupCase {"country domain", "see bbc.co.uk,then", "See bbc.co.uk, then"},
        CleanupCase {"web address", "go to https://example.org/a.b?x=1,y. Then",
            "Go to https://example.org/a.b?x=1,y. Then"},
        CleanupCase {"www address", "www.example.com is up", "Www.example.com is up"},
        CleanupCase {"e-mail address", "write to john.doe@mail.example.org,thanks",
            "Write to john.doe@mail.example.org, thanks"},
        CleanupCase {
            "abbreviations", "e.g. apples, i.e. fruit in the U.S.", "E.g. apples, i.e. fruit in the U.S."},
        CleanupCase {"abbreviation before a comma", "fruit, e.g., apples", "Fruit, e.g., apples"},
        CleanupCase {
            "domain then a sentence", "I use example.com.Then I left", "I use example.com. Then I left"},
        CleanupCase {"path with a known extension", "edit src/main.cpp,please", "Edit src/main.cpp, please"},
        CleanupCase {"unknown ending is split", "done.Now we go", "Done. Now we go"},
        CleanupCase {"accented domain label", "café.com rocks", "Café.com rocks"}));

TEST(CleanupStageTest, NoCapitalAfterAWordReplacement)
{
    CleanupStage stage;
    TextProcessingContext context;
    context.metrics.replacementsApplied = 1;
    EXPECT_EQ(stage.process(QStringLiteral("e-mail works"), context), QStringLiteral("e-mail works"));
}

TEST(CleanupStageTest, RulesCompileInOrder)
{
    EXPECT_EQ(CleanupStage::cleanupRules().size(), 6);
    EXPECT_EQ(CleanupStage::compile(CleanupStage::cleanupRules()).size(), 6);
}

TEST(DottedTokenProtectorTest, FindsTheShieldedSpans)
{
    EXPECT_EQ(DottedTokenProtector::dottedTokens(QStringLiteral(
                  "mail a.b@c.io or see https://x.dev/p. Also U.S. and index.php, not yes.no")),
        QStringList({"a.b@c.io", "https://x.dev/p", "U.S.", "index.php"}));
}

TEST(DottedTokenProtectorTest, ProtectAndRestoreGiveBackTheText)
{
    const QString original = QStringLiteral("😀 see example.com and e.g. notes.pdf");
    QString text = original;
    const QStringList shielded = DottedTokenProtector::protect(text);
    EXPECT_EQ(shielded.mid(1), QStringList({"notes.pdf", "e.g.", "example.com"}));
    EXPECT_FALSE(text.contains(QLatin1Char('.')));
    StandaloneFilenameProtector::restore(shielded, text);
    EXPECT_EQ(text, original);
}

} // namespace
