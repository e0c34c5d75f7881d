#include "Platform/DesktopEntry.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(DesktopEntryTest, ReadsTheMainGroupOnly)
{
    const auto entry = DesktopEntry::parse(R"(# comment
[Desktop Entry]
Type = Application
Name=Text\sEditor\\One
Name=Second value is ignored
Exec=env GDK_BACKEND=x11 /usr/bin/gnome-text-editor %U
StartupWMClass=gnome-text-editor
OnlyShowIn=GNOME;Unity;
NotShowIn=KDE\;Plasma;XFCE
NoDisplay=true
Hidden=false

[Desktop Action new-window]
Name=New Window
Hidden=true
)",
        QStringLiteral("C"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isApplication());
    EXPECT_EQ(entry->name, QStringLiteral("Text Editor\\One"));
    EXPECT_EQ(entry->untranslatedName, entry->name);
    EXPECT_EQ(entry->startupWMClass, QStringLiteral("gnome-text-editor"));
    EXPECT_EQ(entry->onlyShowIn, (QStringList {"GNOME", "Unity"}));
    EXPECT_EQ(entry->notShowIn, (QStringList {"KDE;Plasma", "XFCE"}));
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden);
    EXPECT_EQ(entry->executableName(), QStringLiteral("gnome-text-editor"));
}

TEST(DesktopEntryTest, WithoutMainGroupThereIsNoEntry)
{
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Action x]\nName=Action\n", QStringLiteral("C")));
    EXPECT_FALSE(DesktopEntry::parse("", QStringLiteral("C")));
}

TEST(DesktopEntryTest, PicksTheMostSpecificLocalisedName)
{
    const QByteArray contents = "[Desktop Entry]\nName=Files\nName[sr]=Датотеке\nName[sr@latin]=Datoteke\n"
                                "Name[de_CH]=Dateie\nName[de]=Dateien\n";
    const std::pair<const char *, const char *> cases[] = {
        {"sr_RS.UTF-8@latin", "Datoteke"},
        {"sr_RS.UTF-8", "Датотеке"},
        {"de_CH.UTF-8", "Dateie"},
        {"de_AT", "Dateien"},
        {"fr_FR.UTF-8", "Files"},
        {"C", "Files"},
        {"", "Files"},
    };
    for (const auto &[locale, expected] : cases) {
        const auto entry = DesktopEntry::parse(contents, QString::fromUtf8(locale));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, QString::fromUtf8(expected)) << locale;
        EXPECT_EQ(entry->untranslatedName, QStringLiteral("Files"));
    }
}

TEST(DesktopEntryTest, NameIsAbsentWithoutNameKeyAndEmptyWhenEmpty)
{
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Application\n", QStringLiteral("C"))->name);
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nName=\n", QStringLiteral("C"))->name, QString());
}

TEST(DesktopEntryTest, ExecutableNameSkipsWrappers)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/usr/lib/firefox-esr/firefox-esr %u", "firefox-esr"},
        {"\"/opt/My App/my-app\" --flag", "my-app"},
        {"env A=1 B=2 thunderbird %u", "thunderbird"},
        {"/usr/bin/flatpak run --branch=stable com.slack.Slack", ""},
        {"", ""},
    };
    for (const auto &[exec, expected] : cases) {
        DesktopEntry entry;
        entry.exec = QString::fromUtf8(exec);
        EXPECT_EQ(entry.executableName(), QString::fromUtf8(expected)) << exec;
    }
}

TEST(DesktopEntryTest, ShownInFollowsOnlyAndNotShowIn)
{
    DesktopEntry entry;
    EXPECT_TRUE(entry.isShownIn({}));
    entry.onlyShowIn = {QStringLiteral("KDE")};
    EXPECT_FALSE(entry.isShownIn({QStringLiteral("GNOME")}));
    EXPECT_TRUE(entry.isShownIn({QStringLiteral("ubuntu"), QStringLiteral("kde")}));
    entry.onlyShowIn.clear();
    entry.notShowIn = {QStringLiteral("GNOME")};
    EXPECT_FALSE(entry.isShownIn({QStringLiteral("GNOME")}));
    EXPECT_TRUE(entry.isShownIn({}));
}

} // namespace
