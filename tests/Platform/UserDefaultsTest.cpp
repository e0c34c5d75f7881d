#include "Platform/UserDefaults.h"
#include "Platform/ProcessInfo.h"
#include "Platform/linux/IniUserDefaults.h"

#include "TestSupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmelo;

namespace {

constexpr char childFileVariable[] = "MURMELO_USERDEFAULTS_CHILD_FILE";

// One value of every kind, including the shapes that an INI file would lose or
// change without the kind being encoded.
std::vector<std::pair<QString, UserDefaults::Value>> everyKind()
{
    using V = UserDefaults::Value;
    return {
        {QStringLiteral("bool.true"), V(true)},
        {QStringLiteral("bool.false"), V(false)},
        {QStringLiteral("int.negative"), V(qint64(-250))},
        {QStringLiteral("int.max"), V(std::numeric_limits<qint64>::max())},
        {QStringLiteral("double.fraction"), V(0.1)},
        {QStringLiteral("double.integral"), V(75.0)},
        {QStringLiteral("double.huge"), V(1e300)},
        {QStringLiteral("double.inf"), V(std::numeric_limits<double>::infinity())},
        {QStringLiteral("double.minusInf"), V(-std::numeric_limits<double>::infinity())},
        {QStringLiteral("text.empty"), V(QString())},
        {QStringLiteral("text.number"), V(QStringLiteral("42"))},
        {QStringLiteral("text.true"), V(QStringLiteral("true"))},
        {QStringLiteral("text.tricky"),
            V(QStringLiteral("  a, \"quoted\" ; # = [x] \\ @Variant(y) \n second line\ttab  "))},
        {QStringLiteral("text.prefix"), V(QStringLiteral("bool:true"))},
        {QStringLiteral("text.unicode"), V(QStringLiteral("caf\u00e9 \u2014 \U0001F600"))},
        {QStringLiteral("list.empty"), V(QStringList())},
        {QStringLiteral("list.single"), V(QStringList {QStringLiteral("only")})},
        {QStringLiteral("list.commas"),
            V(QStringList {QStringLiteral("a, b"), QString(), QStringLiteral("\"c\"")})},
        {QStringLiteral("date.millis"), V(QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC))},
        {QStringLiteral("data.empty"), V(QByteArray())},
        {QStringLiteral("data.binary"), V(QByteArray("\x00\xff{\"a\":1}\n", 12))},
        {QStringLiteral("Murmelo_Mixed_Case.Key"), V(qint64(1))},
    };
}

void writeEveryKind(UserDefaults &defaults)
{
    for (const auto &[key, value] : everyKind())
        defaults.set(key, value);
}

void expectEveryKind(const UserDefaults &defaults)
{
    for (const auto &[key, expected] : everyKind()) {
        SCOPED_TRACE(key.toStdString());
        const auto actual = defaults.object(key);
        ASSERT_TRUE(actual.has_value());
        EXPECT_EQ(actual->index(), expected.index()) << "the kind changed";
        EXPECT_TRUE(*actual == expected);
    }
}

TEST(IniUserDefaultsTest, EveryKindReadsBackThroughAFreshHandle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        IniUserDefaults writer(path);
        writeEveryKind(writer);
        ASSERT_TRUE(writer.sync());
    }
    IniUserDefaults reader(path);
    expectEveryKind(reader);
    const auto nan = [] {
        return IniUserDefaults::decode(IniUserDefaults::encode(UserDefaults::Value(std::nan(""))));
    }();
    ASSERT_TRUE(std::holds_alternative<double>(nan));
    EXPECT_TRUE(std::isnan(std::get<double>(nan)));
}

// Reads the file the parent wrote; runs only as the parent's child process.
TEST(IniUserDefaultsChild, ReadsBackWhatTheParentWrote)
{
    const QString path = qEnvironmentVariable(childFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as a child of EveryKindSurvivesAFreshProcess";
    IniUserDefaults reader(path);
    expectEveryKind(reader);
}

TEST(IniUserDefaultsTest, EveryKindSurvivesAFreshProcess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    IniUserDefaults writer(path);
    writeEveryKind(writer);
    ASSERT_TRUE(writer.sync());

    QProcess child;
    QProcessEnvironment environment
        = murmelo::testing::TestEnvironment::childEnvironment(dir.filePath(QStringLiteral("child")));
    environment.insert(QLatin1String(childFileVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=IniUserDefaultsChild.ReadsBackWhatTheParentWrote")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

TEST(IniUserDefaultsTest, RemoveKeysAndTypedReads)
{
    QTemporaryDir dir;
    IniUserDefaults defaults(dir.filePath(QStringLiteral("s.ini")));
    defaults.setInteger(QStringLiteral("a"), 1);
    defaults.setString(QStringLiteral("b"), QStringLiteral("x"));
    EXPECT_EQ(defaults.keys(), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("a")), 1);
    EXPECT_FALSE(defaults.stringValue(QStringLiteral("a")).has_value()) << "an integer is not text";
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("b")).has_value());
    defaults.remove(QStringLiteral("a"));
    defaults.remove(QStringLiteral("never-there"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("b")));
}

TEST(IniUserDefaultsTest, HandWrittenValuesReadAsText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nplain=hello\nbadbool=bool:maybe\nbadint=int:12x\nlist=a, b\n");
    file.close();
    IniUserDefaults defaults(path);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("plain")), QStringLiteral("hello"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("badbool")), QStringLiteral("bool:maybe"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("badint")), QStringLiteral("int:12x"));
    EXPECT_EQ(defaults.stringListValue(QStringLiteral("list")),
        (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(IniUserDefaultsTest, StandardAndSuiteFilesLiveInTheConfigurationFolder)
{
    const QString config = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).absolutePath();
    EXPECT_EQ(IniUserDefaults::standardFilePath(),
        config + QStringLiteral("/Murmelo/") + QLatin1String(BundleInfo::identifier)
            + QStringLiteral(".ini"));

    auto suite = UserDefaults::suite(QStringLiteral("murmelo.tests-1"));
    ASSERT_TRUE(suite);
    suite->setBool(QStringLiteral("k"), true);
    ASSERT_TRUE(suite->sync());
    EXPECT_TRUE(QFile::exists(config + QStringLiteral("/Murmelo/suites/murmelo.tests-1.ini")));

    auto standard = UserDefaults::standard();
    EXPECT_FALSE(standard->contains(QStringLiteral("k"))) << "a suite is kept apart from the standard store";
}

TEST(IniUserDefaultsTest, UnsafeSuiteNamesOpenNothing)
{
    for (const char *name :
        {"", "../escape", "a/b", "a..b", "..", "with space", "semi;colon", "~home", "/abs"})
        EXPECT_EQ(UserDefaults::suite(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_FALSE(UserDefaults::isSafeSuiteName(QString(201, QLatin1Char('a'))));
    EXPECT_TRUE(UserDefaults::isSafeSuiteName(QStringLiteral("app.murmelo.Murmelo.xctest.4242")));
    EXPECT_FALSE(UserDefaults::isSafeSuiteName(QStringLiteral("caf\u00e9")));
}

} // namespace
