#include "TextProcessing/InstructionNormalizationStage.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace murmelo;

namespace {

struct NormalizationCase {
    const char *description;
    QString input;
    QString expected;
    qint64 conversions;
};

void PrintTo(const NormalizationCase &c, std::ostream *os)
{
    *os << c.description;
}

class InstructionNormalizationTest : public ::testing::TestWithParam<NormalizationCase> { };

TEST_P(InstructionNormalizationTest, ConvertsSpokenCommands)
{
    const NormalizationCase &c = GetParam();
    InstructionNormalizationStage stage;
    TextProcessingContext context {{.normalizeInstructions = true}, {}};
    EXPECT_EQ(stage.process(c.input, context), c.expected);
    EXPECT_EQ(context.metrics.instructionConversions, c.conversions);
    EXPECT_EQ(context.metrics.usedFeatures.contains(TextProcessingFeature::instructionNormalization),
        c.conversions > 0);
    EXPECT_TRUE(context.metrics.errorStages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Punctuation, InstructionNormalizationTest,
    ::testing::Values(NormalizationCase {"homophone, comma and line break",
                          "Dear team call my new line thanks", "Dear team ,\nthanks", 3},
        NormalizationCase {"call my before a mark stays", "call my new line.", "call my\n", 1},
        NormalizationCase {"return to is kept and counted", "I will return to it", "I will return to it", 1},
        NormalizationCase {"Return to comes back lower case", "Return to sender", "return to sender", 1},
        NormalizationCase {
            "In return comes back lower case", "In return we got more", "in return we got more", 1},
        NormalizationCase {"lone return is a line break", "press return", "press\n", 1},
        NormalizationCase {"return inside a sentence", "the return value", "the\nvalue", 1},
        NormalizationCase {"new paragraph is one line feed", "one new paragraph two", "one\ntwo", 1},
        NormalizationCase {"double new paragraph is two", "one double new paragraph two", "one\n\ntwo", 1},
        NormalizationCase {
            "mark after a line break is swallowed", "hello new line. world", "hello\nworld", 1},
        NormalizationCase {"recognised period absorbed", "hello period.", "hello .", 1},
        NormalizationCase {
            "period replaced by a question mark", "is it done period question mark", "is it done ?", 2},
        NormalizationCase {"comma gives way to a period", "yes, period", "yes.", 1},
        NormalizationCase {"mark already there: word deleted", "hello. period", "hello. ", 0},
        NormalizationCase {"comma after the word absorbed", "hello comma, world", "hello , world", 1},
        NormalizationCase {"comma before the word wins", "hello, comma world", "hello,  world", 0},
        NormalizationCase {"command words inside longer words", "commas periods newlines semicolons",
            "commas periods newlines semicolons", 0},
        NormalizationCase {"semicolon is not colon", "a semicolon b colon c", "a ; b : c", 2},
        NormalizationCase {"exclamation mark", "wow exclamation mark", "wow !", 1},
        NormalizationCase {"case-insensitive", "Hello COMMA world Period", "Hello , world .", 2},
        NormalizationCase {"dash between words", "wait dash what", "wait - what", 1},
        NormalizationCase {"emoji beside a command", "party 🎉 comma 🎉 new line ok", "party 🎉 , 🎉\nok", 2},
        NormalizationCase {"nothing to do", "plain words only", "plain words only", 0}));

INSTANTIATE_TEST_SUITE_P(SpokenFilenames, InstructionNormalizationTest,
    ::testing::Values(NormalizationCase {"whole text", "main dot py", "main.py", 1},
        NormalizationCase {"after a verb", "open main dot py", "open main.py", 1},
        NormalizationCase {"no verb before it", "I edited main dot py", "I edited main dot py", 0},
        NormalizationCase {"after the", "the main dot py", "the main dot py", 0},
        NormalizationCase {"path is structured", "see source slash main dot py", "see source/main.py", 1},
        NormalizationCase {"forward slash", "source forward slash app dot js", "source/app.js", 1},
        NormalizationCase {"under score", "foo under score bar dot txt", "foo_bar.txt", 1},
        NormalizationCase {"underscore after a verb", "open my underscore file dot py", "open my_file.py", 1},
        NormalizationCase {"read me in a path", "docs slash read me dot md", "docs/README.md", 1},
        NormalizationCase {"read me alone", "read me dot md", "README.md", 1},
        NormalizationCase {"read me without a join", "read me", "read me", 0},
        NormalizationCase {"dot file after a verb", "edit dot gitignore", "edit .gitignore", 1},
        NormalizationCase {"dot file in a path", "home slash dot zshrc", "home/.zshrc", 1},
        NormalizationCase {"env with a suffix", "dot env dot local", ".env.local", 1},
        NormalizationCase {"env before a word", "please open dot env file", "please open .env file", 1},
        NormalizationCase {"leftmost start wins", "open dot env", "open.env", 1},
        NormalizationCase {
            "leftmost start wins with a dot file", "open dot eslintrc dot json", "open.eslintrc.json", 1},
        NormalizationCase {"spoken case kept", "Main dot Py", "Main.Py", 1},
        NormalizationCase {"it never starts a name", "It dot txt", "It dot txt", 0},
        NormalizationCase {"comma between tokens", "main, dot py", "main, dot py", 0},
        NormalizationCase {
            "two names in prose", "main dot py and utils dot py", "main dot py and utils dot py", 0},
        NormalizationCase {"no extension: dash is punctuation", "update foo dash bar", "update foo - bar", 1},
        NormalizationCase {"not a dot file", "src slash xbashrc", "src slash xbashrc", 0},
        NormalizationCase {"file name then period", "cat config dot yaml period", "cat config.yaml .", 2},
        NormalizationCase {"backslash path", "open src backslash app dot ts", "open src\\app.ts", 1},
        NormalizationCase {"accented word before a verb", "café open main dot py", "café open main.py", 1}));

TEST(InstructionNormalizationStageTest, SwitchedOffLeavesTextAndMetrics)
{
    InstructionNormalizationStage stage;
    TextProcessingContext context {{.normalizeInstructions = false}, {}};
    EXPECT_EQ(stage.process(QStringLiteral("hello comma world new line"), context),
        QStringLiteral("hello comma world new line"));
    EXPECT_EQ(context.metrics, TextProcessingMetrics());
}

TEST(InstructionNormalizationStageTest, BlankCleanupRunsOnlyAfterAConversion)
{
    InstructionNormalizationStage stage;
    TextProcessingContext context {{.normalizeInstructions = true}, {}};
    // Nothing converted: the blanks around the line feed stay.
    EXPECT_EQ(stage.process(QStringLiteral("a  \n  b. period"), context), QStringLiteral("a  \n  b. "));
    EXPECT_EQ(context.metrics, TextProcessingMetrics());
    EXPECT_EQ(stage.process(QStringLiteral("a  \n  b comma"), context), QStringLiteral("a\nb ,"));
}

TEST(InstructionNormalizationStageTest, FilenamePredicates)
{
    EXPECT_TRUE(InstructionNormalizationStage::isKnownDotFile(QStringLiteral(".eslintrc.json")));
    EXPECT_FALSE(InstructionNormalizationStage::isKnownDotFile(QStringLiteral(".bashrc.bak")));
    EXPECT_TRUE(InstructionNormalizationStage::isKnownDotFile(QStringLiteral("config/.env.production")));
    EXPECT_TRUE(InstructionNormalizationStage::looksLikeFilename(QStringLiteral("py")));
    EXPECT_FALSE(InstructionNormalizationStage::looksLikeFilename(QStringLiteral("foo-bar")));
    EXPECT_TRUE(InstructionNormalizationStage::looksLikeFilename(QStringLiteral("Docs/Notes.MD")));
}

TEST(InstructionNormalizationStageTest, TokensAreAsciiRunsWithTheirPositions)
{
    const auto tokens = InstructionNormalizationStage::filenameTokens(QStringLiteral("😀Main_dot-PY é"));
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_EQ(tokens.at(0).text, QStringLiteral("Main"));
    EXPECT_EQ(tokens.at(0).start, 2);
    EXPECT_EQ(tokens.at(2).lowercased, QStringLiteral("py"));
}

// The stage reads each token's chain of separator words once; trying the matcher at every
// token, as the readers describe it, must find the same names.
QString convertedByTryingEveryStart(const QString &input)
{
    QString text = input;
    const auto tokens = InstructionNormalizationStage::filenameTokens(text);
    QList<InstructionNormalizationStage::FilenameMatch> found;
    for (qsizetype index = 0; index < tokens.size();) {
        const auto match = InstructionNormalizationStage::matchSpokenFilename(tokens, index, text);
        if (!match) {
            ++index;
            continue;
        }
        found.append(*match);
        index = match->nextIndex;
    }
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        text.replace(it->start, it->end - it->start, it->name);
    return text;
}

TEST(InstructionNormalizationStageTest, SpokenFilenamesMatchTheMatcherTriedAtEveryToken)
{
    const QStringList words {"dot", "Dot", "slash", "backslash", "underscore", "dash", "hyphen", "forward",
        "under", "score", "read", "me", "open", "edit", "the", "it", "a", "main", "src", "py", "MD", "json",
        "env", "local", "gitignore", "eslintrc", "bashrc", "zshrc", "yml", "bak", "x",
        "abcdefghijklmnopqrstu", "eslintrcx", "7"};
    const QStringList gaps {" ", " ", " ", "  ", "\n", ", ", "-", "é"};
    QRandomGenerator random(1217);
    for (int round = 0; round < 30000; ++round) {
        QString text;
        const int count = random.bounded(1, 14);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += gaps.at(random.bounded(static_cast<int>(gaps.size())));
            text += words.at(random.bounded(static_cast<int>(words.size())));
        }
        QString converted = text;
        InstructionNormalizationStage::convertSpokenFilenames(converted);
        ASSERT_EQ(converted, convertedByTryingEveryStart(text)) << text.toStdString();
    }
}

TEST(InstructionNormalizationStageTest, LongSpokenPathsAreJudgedWhole)
{
    QString path = QStringLiteral("open ");
    for (int i = 0; i < 40; ++i)
        path += QStringLiteral("folder%1 slash ").arg(i);
    QString expected = QStringLiteral("open ");
    for (int i = 0; i < 40; ++i)
        expected += QStringLiteral("folder%1/").arg(i);

    for (const auto &[spoken, written] :
        {std::pair {"dot eslintrc dot local dot json", ".eslintrc.local.json"},
            std::pair {"notes dot md", "notes.md"},
            std::pair {"dot env dot production", ".env.production"}}) {
        QString text = path + QString::fromLatin1(spoken);
        EXPECT_EQ(InstructionNormalizationStage::convertSpokenFilenames(text), 1);
        EXPECT_EQ(text, expected + QString::fromLatin1(written));
    }
    QString noExtension = path + QStringLiteral("notes dot pdf");
    EXPECT_EQ(InstructionNormalizationStage::convertSpokenFilenames(noExtension), 0);
    EXPECT_EQ(noExtension, path + QStringLiteral("notes dot pdf"));
}

} // namespace
