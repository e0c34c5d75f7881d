#include "TextProcessing/StandaloneFilenameProtector.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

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

// The protector scans by hand; these are the expressions it stands for, run the plain
// way, to compare with on random text.
namespace reference {

const QString tokenCharacters = QStringLiteral("[A-Za-z0-9._/\\\\-]");

bool isEnvName(const QString &name)
{
    return name == QLatin1String(".env") || name.startsWith(QLatin1String(".env."));
}

bool isStandaloneFilename(const QString &token)
{
    const QString lower = token.toLower();
    if (isEnvName(lower))
        return true;
    const QStringList pieces = lower.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        const QString &base = pieces.last();
        if (isEnvName(base))
            return true;
        if (base.startsWith(QLatin1Char('.'))) {
            const QStringList parts = base.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
            const auto &dotFiles = StandaloneFilenameProtector::dotFileNames();
            if (parts.size() == 1 && dotFiles.contains(parts.first()))
                return true;
            if (!parts.isEmpty() && dotFiles.contains(parts.first())
                && StandaloneFilenameProtector::fileExtensions().contains(parts.last()))
                return true;
        }
    }
    static const QRegularExpression filename(
        QStringLiteral(
            "^[A-Za-z0-9][A-Za-z0-9._/\\\\-]*\\.(?:app|csv|env|html|js|json|lock|log|md|plist|py|rb|"
            "sh|sqlite|swift|toml|ts|tsx|txt|xml|ya?ml)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return filename.match(lower).hasMatch();
}

bool startsWithStandaloneFilename(const QString &text)
{
    static const QRegularExpression leading(
        QStringLiteral("^") + tokenCharacters + QStringLiteral("+(?=$|\\s)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = leading.match(text);
    return match.hasMatch() && isStandaloneFilename(match.captured());
}

QStringList protect(QString &text)
{
    static const QRegularExpression token(QStringLiteral("(?<!") + tokenCharacters + QStringLiteral(")")
            + tokenCharacters + QStringLiteral("+(?!") + tokenCharacters + QStringLiteral(")"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<std::pair<qsizetype, qsizetype>> tokens;
    QRegularExpressionMatchIterator matches = token.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        tokens.append({match.capturedStart(), match.capturedLength()});
    }
    const QString prefix = StandaloneFilenameProtector::placeholderPrefix(text);
    QStringList shielded;
    for (auto it = tokens.crbegin(); it != tokens.crend(); ++it) {
        const QString name = text.mid(it->first, it->second);
        if (!isStandaloneFilename(name))
            continue;
        text.replace(it->first, it->second, prefix + QString::number(shielded.size()) + QStringLiteral("__"));
        shielded.append(name);
    }
    if (shielded.isEmpty())
        return {};
    shielded.prepend(prefix);
    return shielded;
}

void restore(const QStringList &protectedList, QString &text)
{
    for (qsizetype index = 1; index < protectedList.size(); ++index)
        text.replace(protectedList.first() + QString::number(index - 1) + QStringLiteral("__"),
            protectedList.at(index));
}

} // namespace reference

QString randomText(QRandomGenerator &random, int length)
{
    static const QStringList pieces {"a", "B", "z", "7", ".", "/", "\\", "-", "_", " ", "\n", "\t", "é", "😀",
        "\u00A0", "\u2028", ",", "~", "md", "MD", "py", "env", ".env", "yml", "yaml", "bashrc", "eslintrc",
        "json", "notes", "README", "pdf", "__MU_FILENAME_0_", "0__", "1__", "01__"};
    QString text;
    for (int i = 0; i < length; ++i)
        text += pieces.at(random.bounded(static_cast<int>(pieces.size())));
    return text;
}

TEST(StandaloneFilenameProtectorTest, ScannersDecideAsTheExpressions)
{
    QRandomGenerator random(1217);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(random, random.bounded(1, 12));
        ASSERT_EQ(
            StandaloneFilenameProtector::isStandaloneFilename(text), reference::isStandaloneFilename(text))
            << text.toStdString();
        ASSERT_EQ(StandaloneFilenameProtector::startsWithStandaloneFilename(text),
            reference::startsWithStandaloneFilename(text))
            << text.toStdString();

        QString shieldedText = text;
        QString referenceText = text;
        const QStringList shielded = StandaloneFilenameProtector::protect(shieldedText);
        ASSERT_EQ(shielded, reference::protect(referenceText)) << text.toStdString();
        ASSERT_EQ(shieldedText, referenceText);

        // A stage may drop, copy or invent placeholders before they are put back.
        QString changed = shieldedText + randomText(random, 3) + shieldedText.left(random.bounded(30));
        QString referenceChanged = changed;
        StandaloneFilenameProtector::restore(shielded, changed);
        reference::restore(shielded, referenceChanged);
        ASSERT_EQ(changed, referenceChanged) << text.toStdString();
    }
}

TEST(StandaloneFilenameProtectorTest, InvalidUtf16IsLeftAlone)
{
    QString text = QStringLiteral("notes.md ");
    text.append(QChar(0xD800));
    const QString original = text;
    EXPECT_EQ(StandaloneFilenameProtector::protect(text), QStringList());
    EXPECT_EQ(text, original);
    EXPECT_FALSE(StandaloneFilenameProtector::startsWithStandaloneFilename(text));
}

} // namespace
