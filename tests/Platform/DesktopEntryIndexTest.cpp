#include "Platform/DesktopEntryIndex.h"
#include "Platform/RunningApplicationResolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write("user", "firefox.desktop", "Name=Firefox (mine)\nExec=firefox %u\nStartupWMClass=firefox\n");
        write("system", "firefox.desktop", "Name=Firefox\nExec=firefox %u\n");
        write("system", "code-url-handler.desktop",
            "Name=Visual Studio Code - URL Handler\nNoDisplay=true\n"
            "Exec=/usr/share/code/code --open-url %U\nStartupWMClass=Code\n");
        write("system", "code.desktop",
            "Name=Visual Studio Code\nName[de]=Visual Studio Code (de)\n"
            "Exec=/usr/share/code/code %F\nStartupWMClass=Code\n");
        write("system", "org.gnome.Nautilus.desktop", "Name=Files\nExec=nautilus --new-window %U\n");
        write("system", "org.gnome.TextEditor.desktop", "Name=Text Editor\nExec=gnome-text-editor %U\n");
        write("system", "thunderbird.desktop", "Name=Thunderbird\nExec=/usr/bin/thunderbird %u\n");
        write("system", "removed.desktop", "Name=Removed\nExec=removed\n");
        write("user", "removed.desktop", "Name=Removed\nHidden=true\n");
        write("flatpak", "com.slack.Slack.desktop",
            "Name=Slack\nExec=/usr/bin/flatpak run --branch=stable com.slack.Slack\n");
        m_index = std::make_shared<DesktopEntryIndex>(
            DesktopEntryIndex::Options {.folders = {folder("user"), folder("system"), folder("flatpak")},
                .locale = QStringLiteral("de_DE")});
    }

    QString folder(const char *name) const { return QDir(m_root.path()).filePath(QString::fromUtf8(name)); }

    void write(const char *folderName, const char *file, const QByteArray &body)
    {
        QDir().mkpath(folder(folderName));
        QFile out(QDir(folder(folderName)).filePath(QString::fromUtf8(file)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[Desktop Entry]\nType=Application\n" + body);
    }

    static DesktopWindow window(
        const char *instance, const char *className, std::optional<QString> applicationId = std::nullopt)
    {
        DesktopWindow w;
        w.processIdentifier = 77;
        w.wmClassInstance = QString::fromUtf8(instance);
        w.wmClassName = QString::fromUtf8(className);
        w.applicationId = std::move(applicationId);
        return w;
    }

    QString entryIdFor(const DesktopWindow &w)
    {
        const auto entry = m_index->entryForWindow(w);
        return entry ? entry->id : QStringLiteral("<none>");
    }

    QTemporaryDir m_root;
    std::shared_ptr<DesktopEntryIndex> m_index;
};

TEST_F(DesktopEntryIndexTest, FindsTheEntryAWindowWasStartedFrom)
{
    const std::pair<DesktopWindow, const char *> cases[] = {
        // StartupWMClass, with the visible entry preferred over the URL handler.
        {window("code", "Code"), "code"},
        {window("Navigator", "firefox"), "firefox"},
        // The toolkit's application id names the entry.
        {window("org.gnome.Nautilus", "Org.gnome.Nautilus", QStringLiteral("org.gnome.Nautilus")),
            "org.gnome.Nautilus"},
        // The last part of a reverse-domain id equals the class.
        {window("slack", "Slack"), "com.slack.Slack"},
        // The program the entry starts equals the instance.
        {window("gnome-text-editor", "Gnome-text-editor"), "org.gnome.TextEditor"},
        // An id equal to the class, ignoring case.
        {window("Mail", "Thunderbird"), "thunderbird"},
        // A hidden entry is gone, also from the folder it shadows.
        {window("removed", "Removed"), "<none>"},
        {window("xterm", "XTerm"), "<none>"},
    };
    for (const auto &[w, expected] : cases)
        EXPECT_EQ(entryIdFor(w), QString::fromUtf8(expected)) << w.wmClassName.toStdString();
}

TEST_F(DesktopEntryIndexTest, UserEntryShadowsTheSystemOne)
{
    const auto entry = m_index->entry(QStringLiteral("FIREFOX"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, QStringLiteral("Firefox (mine)"));
    EXPECT_FALSE(m_index->entry(QStringLiteral("removed")));
}

TEST_F(DesktopEntryIndexTest, NoticesNewlyInstalledEntries)
{
    auto index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::Options {
        .folders = {folder("user"), folder("system")}, .locale = QStringLiteral("C"), .recheckInterval = {}});
    DesktopWindow obsidian = window("obsidian", "obsidian");
    EXPECT_FALSE(index->entryForWindow(obsidian));
    // A new folder changes the tree whatever the grain of modification times.
    QDir().mkpath(QDir(folder("user")).filePath("vendor"));
    write("user", "vendor/md.obsidian.Obsidian.desktop", "Name=Obsidian\nExec=obsidian %U\n");
    const auto entry = index->entryForWindow(obsidian);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, QStringLiteral("vendor-md.obsidian.Obsidian"));
}

TEST_F(DesktopEntryIndexTest, ResolverNamesTheApplicationFromItsEntryOrItsWindow)
{
    RunningApplicationResolver resolver(m_index);
    const RunningApplication code = resolver.resolve(window("code", "Code"));
    EXPECT_EQ(code.processIdentifier, 77);
    EXPECT_EQ(code.bundleIdentifier, QStringLiteral("code"));
    EXPECT_EQ(code.localizedName, QStringLiteral("Visual Studio Code (de)"));
    EXPECT_EQ(code.bundleName, QStringLiteral("Visual Studio Code"));
    EXPECT_EQ(code.executableName, QStringLiteral("code"));
    EXPECT_EQ(code.bundlePath, QDir(folder("system")).filePath("code.desktop"));

    const RunningApplication slack = resolver.resolve(window("slack", "Slack"));
    EXPECT_FALSE(slack.executableName);

    const RunningApplication xterm
        = resolver.resolve(window("xterm", "XTerm", QStringLiteral("org.example.Term")));
    EXPECT_EQ(xterm.bundleIdentifier, QStringLiteral("org.example.Term"));
    EXPECT_EQ(xterm.localizedName, QStringLiteral("XTerm"));
    EXPECT_EQ(xterm.executableName, QStringLiteral("xterm"));
    EXPECT_FALSE(xterm.bundleName);
    EXPECT_FALSE(xterm.bundlePath);

    const RunningApplication anonymous = resolver.resolve(window("", ""));
    EXPECT_EQ(anonymous, RunningApplication {.processIdentifier = 77});
}

TEST(DesktopEntryFoldersTest, UserFolderFirstThenDataDirsThenFlatpakExports)
{
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", "/home/u/.local/share");
    qputenv("XDG_DATA_DIRS", "/usr/share/:/var/lib/flatpak/exports/share");
    EXPECT_EQ(DesktopEntryIndex::applicationFolders(),
        (QStringList {"/home/u/.local/share/applications", "/usr/share/applications",
            "/var/lib/flatpak/exports/share/applications",
            "/home/u/.local/share/flatpak/exports/share/applications"}));
    qputenv("XDG_DATA_HOME", savedHome);
    qputenv("XDG_DATA_DIRS", savedDirs);
    if (savedDirs.isEmpty())
        qunsetenv("XDG_DATA_DIRS");
}

} // namespace
