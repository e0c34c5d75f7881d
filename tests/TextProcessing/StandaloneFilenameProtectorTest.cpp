#include "TextProcessing/StandaloneFilenameProtector.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct FilenameCase {
    const char *token;
    bool isFilename;
};

class StandaloneFilenameTest : public ::testing::TestWithParam<FilenameCase> { };

TEST_P(StandaloneFilenameTest, RecognisesFileNames)
{
    EXPECT_EQ(StandaloneFilenameProtector::isStandaloneFilename(QString::fromUtf8(GetParam().token)),
        GetParam().isFilename);
}

INSTANTIATE_TEST_SUITE_P(Tokens, StandaloneFilenameTest,
    ::testing::Values(FilenameCase {".env", true}, FilenameCase {".env.local", true},
        FilenameCase {"config/.env.production", true}, FilenameCase {"/.bashrc", true},
        FilenameCase {"bashrc", false}, FilenameCase {"xbashrc", false},
        FilenameCase {".eslintrc.json", true}, FilenameCase {".bashrc.bak", false},
        FilenameCase {".md", false}, FilenameCase {"report.pdf", false},
        FilenameCase {"docs/guide/intro.md", true}, FilenameCase {"README.md", true},
        FilenameCase {"config.yml", true}, FilenameCase {"config.yaml", true},
        FilenameCase {"-flag.md", false}, FilenameCase {"notes.md.", false},
        FilenameCase {"naïve.md", false}));

TEST(StandaloneFilenameProtectorTest, LeadingToken)
{
    EXPECT_TRUE(
        StandaloneFilenameProtector::startsWithStandaloneFilename(QStringLiteral("notes.md is ready")));
    EXPECT_TRUE(StandaloneFilenameProtector::startsWithStandaloneFilename(QStringLiteral("notes.md")));
    EXPECT_FALSE(StandaloneFilenameProtector::startsWithStandaloneFilename(QStringLiteral("see notes.md")));
    EXPECT_FALSE(StandaloneFilenameProtector::startsWithStandaloneFilename(QStringLiteral("notes.md, then")));
}

TEST(StandaloneFilenameProtectorTest, ProtectNumbersFromTheEnd)
{
    QString text = QStringLiteral("open notes.md and config.yaml");
    const QStringList shielded = StandaloneFilenameProtector::protect(text);
    EXPECT_EQ(shielded, QStringList({"__MU_FILENAME_0_", "config.yaml", "notes.md"}));
    EXPECT_EQ(text, QStringLiteral("open __MU_FILENAME_0_1__ and __MU_FILENAME_0_0__"));
    StandaloneFilenameProtector::restore(shielded, text);
    EXPECT_EQ(text, QStringLiteral("open notes.md and config.yaml"));
}

TEST(StandaloneFilenameProtectorTest, PrefixAvoidsTextAlreadyThere)
{
    EXPECT_EQ(StandaloneFilenameProtector::placeholderPrefix(QStringLiteral("x __MU_FILENAME_0_ y")),
        QStringLiteral("__MU_FILENAME_1_"));
    QString text = QStringLiteral("__MU_FILENAME_0_ a.md");
    EXPECT_EQ(StandaloneFilenameProtector::protect(text).first(), QStringLiteral("__MU_FILENAME_1_"));
    EXPECT_EQ(text, QStringLiteral("__MU_FILENAME_0_ __MU_FILENAME_1_0__"));
}

TEST(StandaloneFilenameProtectorTest, RestoreHandlesEveryCopyAndManyTokens)
{
    QString unchanged = QStringLiteral("nothing here");
    StandaloneFilenameProtector::restore({}, unchanged);
    EXPECT_EQ(unchanged, QStringLiteral("nothing here"));

    QStringList names;
    for (int i = 0; i < 12; ++i)
        names.append(QStringLiteral("f%1.md").arg(i));
    const QString original = QStringLiteral("😀 ") + names.join(QStringLiteral(" é "));
    QString text = original;
    const QStringList shielded = StandaloneFilenameProtector::protect(text);
    ASSERT_EQ(shielded.size(), 13);
    EXPECT_FALSE(text.contains(QStringLiteral(".md")));
    // A stage may copy a placeholder; restore puts the name back everywhere.
    text += QLatin1Char(' ') + shielded.first() + QStringLiteral("1__");
    StandaloneFilenameProtector::restore(shielded, text);
    EXPECT_EQ(text, original + QStringLiteral(" f10.md"));
}

TEST(StandaloneFilenameProtectorTest, NoFileNameGivesAnEmptyList)
{
    QString text = QStringLiteral("plain words, index.php and yes.no");
    EXPECT_EQ(StandaloneFilenameProtector::protect(text), QStringList());
    EXPECT_EQ(text, QStringLiteral("plain words, index.php and yes.no"));
}

} // namespace
