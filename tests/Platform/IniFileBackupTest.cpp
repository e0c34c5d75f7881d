#include "Platform/linux/IniFileBackup.h"
#include "Platform/linux/IniUserDefaults.h"

#include "TestSupport/ChildTest.h"
#include "TestSupport/DiskConditions.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

struct UncleanFile {
    const char *name;
    QByteArray contents;
};

// Files that QSettings reads without complaint or with a format error, and then
// rewrites without part of what they held.
std::vector<UncleanFile> uncleanFiles()
{
    return {
        {"Latin-1 value", QByteArray("[General]\nname=text:Caf\xe9 M\xfcller\n")},
        {"Latin-1 key",
            QByteArray("[General]\nstra\xdf"
                       "e=text:x\n")},
        {"binary junk", QByteArray("[General]\nk=bool:true\n\x01\x02\xff\xfe\0zz\n", 32)},
        {"broken section header", QByteArray("[General\nk=bool:true\n")},
        {"line without a key", QByteArray("[General]\nk=bool:true\nremember this\n")},
        {"comment", QByteArray("; my notes\n[General]\nk=bool:true\n")},
        {"JSON under text with bare commas",
            QByteArray("[General]\nrules=text:[{\"from\":\"a\",\"to\":\"b\"}]\n")},
        {"text after a closing quote", QByteArray("[General]\nk=\"text:a \" b, c\n")},
        {"unterminated quote", QByteArray("[General]\nk=\"text:a\n")},
    };
}

// The first rewrite of a file that did not read cleanly is preceded by a copy of its
// exact bytes; the file, now clean, is not copied again.
TEST(IniFileBackupTest, AFileThatDidNotReadCleanlyIsCopiedBeforeItsFirstRewrite)
{
    for (const UncleanFile &file : uncleanFiles()) {
        SCOPED_TRACE(file.name);
        EXPECT_FALSE(IniFileBackup::readsCleanly(file.contents));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hand-edited.ini"));
        writeBytes(path, file.contents);
        {
            IniUserDefaults defaults(path);
            defaults.setBool(QStringLiteral("added"), true);
            ASSERT_TRUE(defaults.sync());
        }
        const QString copy = path + QStringLiteral(".bak");
        EXPECT_EQ(fileBytes(copy), file.contents);
        EXPECT_EQ(fileMode(copy), 0600);
        EXPECT_EQ(IniUserDefaults(path).boolValue(QStringLiteral("added")), true);

        IniUserDefaults again(path);
        again.setBool(QStringLiteral("second"), true);
        ASSERT_TRUE(again.sync());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList {QStringLiteral("hand-edited.ini"), QStringLiteral("hand-edited.ini.bak")}));
    }
}

// Whatever the store writes itself reads cleanly: rewriting it makes no copy.
TEST(IniFileBackupTest, AFileTheStoreWroteIsNotCopied)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.ini"));
    {
        IniUserDefaults writer(path);
        writer.setString(QStringLiteral("text.tricky"),
            QStringLiteral("  a, \"quoted\" ; # = [x] \\ @Variant(y) \n second line\ttab  "));
        writer.setString(QStringLiteral("text.unicode"), QStringLiteral("caf\u00e9 \u2014 \U0001F600"));
        writer.setString(QStringLiteral("text.empty"), QString());
        writer.setStringList(
            QStringLiteral("list.commas"), {QStringLiteral("a, b"), QString(), QStringLiteral("\"c\"")});
        writer.setStringList(QStringLiteral("list.single"), {QStringLiteral("only")});
        writer.setData(QStringLiteral("data"), QByteArray("\x00\xff{\"a\":1}\n", 12));
        writer.setDouble(QStringLiteral("double"), -0.1);
        writer.setDate(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC));
        writer.setString(QStringLiteral("Murmelo_Key.With-Odd/Characters"), QStringLiteral("x"));
        ASSERT_TRUE(writer.sync());
    }
    EXPECT_TRUE(IniFileBackup::readsCleanly(fileBytes(path))) << fileBytes(path).toStdString();
    IniUserDefaults rewriter(path);
    rewriter.setBool(QStringLiteral("added"), true);
    ASSERT_TRUE(rewriter.sync());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bak")));
}

// Hand-written forms that QSettings reads as written need no copy.
TEST(IniFileBackupTest, HandWrittenFormsQSettingsKeepAreClean)
{
    for (const char *contents :
        {"[General]\nplain=hello\nempty=\n\n", "\xEF\xBB\xBF[General]\r\nlist=a, b\r\n",
            "[General]\nquoted=\"x, y\", z\nescaped=a \\\"q\\\" b\n",
            "[General]\nunicode=caf\xc3\xa9\n[Other]\nk=v\n"})
        EXPECT_TRUE(IniFileBackup::readsCleanly(contents)) << contents;
}

// An earlier copy with other contents is never replaced.
TEST(IniFileBackupTest, AnEarlierCopyIsKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    const QByteArray earlier("an earlier copy\n");
    writeBytes(path + QStringLiteral(".bak"), earlier);
    const QByteArray unclean("[General]\nk=caf\xe9\n");
    writeBytes(path, unclean);
    IniUserDefaults defaults(path);
    defaults.setBool(QStringLiteral("added"), true);
    ASSERT_TRUE(defaults.sync());
    EXPECT_EQ(fileBytes(path + QStringLiteral(".bak")), earlier);
    EXPECT_EQ(fileBytes(IniFileBackup::copyPath(path, 2)), unclean);
    EXPECT_EQ(IniFileBackup::copyPath(path, 2), path + QStringLiteral(".bak.2"));
}

constexpr char childFolderVariable[] = "MURMELO_INI_BACKUP_CHILD_FOLDER";

// While the copy cannot be made (the disk is full), the file is not rewritten: the
// writes are held and read back from memory, and sync() fails; once there is room,
// the copy is made first and the writes follow.
TEST(IniFileBackupChild, CopyOnAFullDisk)
{
    const QString folder = qEnvironmentVariable(childFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of WritesWaitForTheCopy";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/s.ini");
    const QByteArray unclean = QByteArray("[General]\nnote=text:Caf\xe9\n") + QByteArray(2048, ';');
    writeBytes(path, unclean);
    IniUserDefaults defaults(path);

    FileSizeLimit full(64);
    ASSERT_TRUE(full.isActive());
    defaults.setBool(QStringLiteral("added"), true);
    defaults.remove(QStringLiteral("note"));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("added")), true);
    EXPECT_FALSE(defaults.contains(QStringLiteral("note")));
    EXPECT_EQ(defaults.keys(), QStringList {QStringLiteral("added")});
    EXPECT_FALSE(defaults.sync());
    EXPECT_EQ(fileBytes(path), unclean);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bak")));

    full.lift();
    EXPECT_TRUE(defaults.sync());
    EXPECT_EQ(fileBytes(path + QStringLiteral(".bak")), unclean);
    IniUserDefaults fresh(path);
    EXPECT_EQ(fresh.boolValue(QStringLiteral("added")), true);
    EXPECT_FALSE(fresh.contains(QStringLiteral("note")));
}

TEST(IniFileBackupTest, WritesWaitForTheCopy)
{
    QTemporaryDir dir;
    const ChildTestResult child = runChildTest(QStringLiteral("IniFileBackupChild.CopyOnAFullDisk"),
        dir.filePath(QStringLiteral("child")),
        {{QLatin1String(childFolderVariable), dir.filePath(QStringLiteral("work"))}});
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

} // namespace
