#include "Support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace murmelo;

namespace {

TEST(AtomicFileTest, ReplacesContentsAndLeavesNoTemporaryFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("manifest.json"));
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("second"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST(AtomicFileTest, FailedReplaceKeepsWhatWasThereAndCleansUp)
{
    QTemporaryDir dir;
    // A folder in the way: the rename fails (also for root) and the folder's contents survive.
    const QString path = dir.filePath(QStringLiteral("occupied"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/child")));
    const auto result = writeFileAtomically(path, "data");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, AtomicWriteFailure::cannotReplace);
    EXPECT_FALSE(result.error().details.isEmpty());
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/child")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(AtomicFileTest, MissingFolderIsAnError)
{
    const auto result = writeFileAtomically(QStringLiteral("/nonexistent-murmelo-folder/file"), "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, AtomicWriteFailure::cannotCreate);
}

} // namespace
