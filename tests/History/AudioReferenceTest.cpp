#include "History/AudioReference.h"

#include "Support/AppPaths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(AudioReferenceTest, SessionReferenceOnlyForTheArchiveFile)
{
    EXPECT_EQ(AudioReference::sessionReference(QStringLiteral("/x/Recordings/2026-01-01-abc/archive.wav")),
        QStringLiteral("session:2026-01-01-abc"));
    EXPECT_EQ(
        AudioReference::sessionReference(QStringLiteral("/x/Recordings/abc/Archive.wav")), std::nullopt);
    EXPECT_EQ(
        AudioReference::sessionReference(QStringLiteral("/x/Recordings/abc/archive.caf")), std::nullopt);
}

TEST(AudioReferenceTest, FileNamesStayInsideTheirFolder)
{
    const struct {
        std::optional<QString> reference;
        std::optional<QString> name;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("file:"), std::nullopt},
        {QStringLiteral("file:clip.m4a"), QStringLiteral("clip.m4a")},
        {QStringLiteral("file: spaced name.wav"), QStringLiteral(" spaced name.wav")},
        {QStringLiteral("File:clip.m4a"), std::nullopt},
        {QStringLiteral("session:clip.m4a"), std::nullopt},
        {QStringLiteral("file:../../.ssh/id_rsa"), std::nullopt},
        {QStringLiteral("file:sub/clip.wav"), std::nullopt},
        {QStringLiteral("file:.."), std::nullopt},
        {QStringLiteral("file:."), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AudioReference::fileName(c.reference), c.name)
            << c.reference.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(AudioReference::sessionName(QStringLiteral("session:../Database")), std::nullopt);
}

TEST(AudioReferenceTest, KindNames)
{
    EXPECT_EQ(AudioReference::kindName(std::nullopt), QStringLiteral("none"));
    EXPECT_EQ(AudioReference::kindName(QString()), QStringLiteral("legacy"));
    EXPECT_EQ(AudioReference::kindName(QStringLiteral("session:")), QStringLiteral("session"));
    EXPECT_EQ(AudioReference::kindName(QStringLiteral("file:")), QStringLiteral("file"));
    EXPECT_EQ(AudioReference::kindName(QStringLiteral("/home/a/clip.wav")), QStringLiteral("legacy"));
    EXPECT_EQ(AudioReference::kindName(QStringLiteral("SESSION:abc")), QStringLiteral("legacy"));
}

TEST(AudioReferenceTest, ResolutionAndRemoval)
{
    const QString folder = AppPaths::recordingsDirectory() + QStringLiteral("/s1");
    QDir().mkpath(folder);
    EXPECT_EQ(AudioReference::resolvedLocation(QStringLiteral("session:s1")), std::nullopt);
    QFile archive(folder + QStringLiteral("/archive.wav"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.close();
    EXPECT_EQ(AudioReference::resolvedLocation(QStringLiteral("session:s1")), archive.fileName());
    EXPECT_EQ(AudioReference::removableLocation(QStringLiteral("session:s1")), archive.fileName());

    EXPECT_EQ(AudioReference::resolvedLocation(QStringLiteral("file:c.wav")),
        AppPaths::importedFilesDirectory() + QStringLiteral("/c.wav"));
    EXPECT_EQ(AudioReference::resolvedLocation(QStringLiteral("file:../c.wav")), std::nullopt);

    // An older absolute path may be read but is never offered for removal.
    EXPECT_EQ(AudioReference::resolvedLocation(QStringLiteral("/etc/hosts")), QStringLiteral("/etc/hosts"));
    EXPECT_EQ(AudioReference::removableLocation(QStringLiteral("/etc/hosts")), std::nullopt);
    EXPECT_EQ(AudioReference::resolvedLocation(QStringLiteral("clip.wav")), std::nullopt);
}

} // namespace
