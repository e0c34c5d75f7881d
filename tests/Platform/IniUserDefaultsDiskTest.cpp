#include "Platform/linux/IniUserDefaults.h"

#include "TestSupport/ChildTest.h"
#include "TestSupport/DiskConditions.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr char childFolderVariable[] = "MURMELO_INI_DISK_CHILD_FOLDER";

QString childFolder()
{
    return qEnvironmentVariable(childFolderVariable);
}

void expectChildPasses(const char *testName)
{
    QTemporaryDir dir;
    const ChildTestResult child
        = runChildTest(QString::fromLatin1(testName), dir.filePath(QStringLiteral("child")),
            {{QLatin1String(childFolderVariable), dir.filePath(QStringLiteral("work"))}});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// A settings file on a full disk: every sync says so, the file keeps its previous
// contents, the changes stay readable, and the first sync after space returns writes
// them. A second failure is again reported as one.
TEST(IniUserDefaultsDiskChild, FullDisk)
{
    if (childFolder().isEmpty())
        GTEST_SKIP() << "runs only as a child of ASyncOnAFullDiskFailsAndRecovers";
    ASSERT_TRUE(QDir().mkpath(childFolder()));
    const QString path = childFolder() + QStringLiteral("/settings.ini");
    IniUserDefaults defaults(path);
    defaults.setInteger(QStringLiteral("kept"), 1);
    ASSERT_TRUE(defaults.sync());
    const QByteArray before = fileBytes(path);

    FileSizeLimit full(8);
    ASSERT_TRUE(full.isActive());
    defaults.setString(QStringLiteral("large"), QString(4096, QLatin1Char('x')));
    EXPECT_FALSE(defaults.sync());
    EXPECT_FALSE(defaults.sync()) << "the failure lasts as long as its cause";
    EXPECT_EQ(fileBytes(path), before) << "the previous file is kept";
    EXPECT_EQ(defaults.stringValue(QStringLiteral("large")), QString(4096, QLatin1Char('x')));

    full.lift();
    EXPECT_TRUE(defaults.sync());
    IniUserDefaults fresh(path);
    EXPECT_EQ(fresh.stringValue(QStringLiteral("large")), QString(4096, QLatin1Char('x')));
    EXPECT_EQ(fresh.integerValue(QStringLiteral("kept")), 1);

    FileSizeLimit fullAgain(8);
    defaults.setInteger(QStringLiteral("later"), 2);
    EXPECT_FALSE(defaults.sync());
    fullAgain.lift();
    EXPECT_TRUE(defaults.sync());
}

TEST(IniUserDefaultsDiskTest, ASyncOnAFullDiskFailsAndRecovers)
{
    expectChildPasses("IniUserDefaultsDiskChild.FullDisk");
}

// The same in a folder that cannot be written (a read-only mount, a folder of another
// user); root, who ignores folder permissions, acts as "nobody" in the child.
TEST(IniUserDefaultsDiskChild, ReadOnlyFolder)
{
    if (childFolder().isEmpty())
        GTEST_SKIP() << "runs only as a child of ASyncInAReadOnlyFolderFailsAndRecovers";
    // Under the shared temporary folder, which every user can pass through.
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/murmelo-readonly-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const QString folder = base.filePath(QStringLiteral("Murmelo"));
    const QString path = folder + QStringLiteral("/settings.ini");
    ASSERT_TRUE(QDir().mkpath(folder));
    IniUserDefaults defaults(path);
    defaults.setInteger(QStringLiteral("kept"), 1);
    ASSERT_TRUE(defaults.sync());
    const QByteArray before = fileBytes(path);

    UnprivilegedUser user;
    for (const QString &owned : {base.path(), folder, path})
        ASSERT_TRUE(UnprivilegedUser::giveToUser(owned));
    user.become();
    if (!user.isEffective())
        GTEST_SKIP() << "root could not act as an unprivileged user";
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);

    defaults.setInteger(QStringLiteral("changed"), 2);
    EXPECT_FALSE(defaults.sync());
    EXPECT_EQ(fileBytes(path), before) << "the previous file is kept";
    EXPECT_EQ(defaults.integerValue(QStringLiteral("changed")), 2);

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    EXPECT_TRUE(defaults.sync());
    EXPECT_EQ(IniUserDefaults(path).integerValue(QStringLiteral("changed")), 2);
}

TEST(IniUserDefaultsDiskTest, ASyncInAReadOnlyFolderFailsAndRecovers)
{
    expectChildPasses("IniUserDefaultsDiskChild.ReadOnlyFolder");
}

// The settings can hold private choices (word replacements, vocabulary): the folders
// the store creates are owner-only and so are its files, also ones left looser by an
// earlier version.
TEST(IniUserDefaultsModesTest, FoldersAndFilesAreOwnerOnly)
{
    const QString config = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).absolutePath();
    const QString folder = config + QStringLiteral("/Murmelo");
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString standardPath = IniUserDefaults::standardFilePath();
    writeBytes(standardPath, "[General]\nold=bool:true\n");
    ::chmod(QFile::encodeName(standardPath).constData(), 0644);

    auto standard = UserDefaults::standard();
    standard->setBool(QStringLiteral("k"), true);
    ASSERT_TRUE(standard->sync());
    auto suite = UserDefaults::suite(QStringLiteral("modes.test"));
    ASSERT_TRUE(suite);
    suite->setBool(QStringLiteral("k"), true);
    ASSERT_TRUE(suite->sync());

    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_EQ(fileMode(folder + QStringLiteral("/suites")), 0700);
    EXPECT_EQ(fileMode(standardPath), 0600);
    EXPECT_EQ(fileMode(IniUserDefaults::suiteFilePath(QStringLiteral("modes.test"))), 0600);
}

TEST(IniUserDefaultsModesTest, ANewFileIsOwnerOnlyFromTheStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.ini"));
    IniUserDefaults defaults(path);
    EXPECT_EQ(fileMode(path), 0600);
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(defaults.sync());
    EXPECT_EQ(fileMode(path), 0600) << "a rewrite keeps the mode";
}

} // namespace
