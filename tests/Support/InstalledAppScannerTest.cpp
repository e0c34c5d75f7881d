#include "Support/InstalledAppScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using InstalledApp = InstalledAppScanner::InstalledApp;

class InstalledAppScannerTest : public ::testing::Test {
protected:
    QString folder(const QString &name) const { return QDir(m_root.path()).filePath(name); }

    void write(const QString &folderName, const QString &relativePath, const QByteArray &body)
    {
        const QString path = QDir(folder(folderName)).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray type = body.contains("Type=") ? QByteArray() : QByteArray("Type=Application\n");
        file.write("[Desktop Entry]\n" + type + body);
    }

    QList<InstalledApp> scan(const QString &locale = QStringLiteral("C"))
    {
        return InstalledAppScanner::scanInstalledApps(InstalledAppScanner::ScanOptions {
            .folders = {folder("user"), folder("missing"), folder("system"), folder("flatpak")},
            .locale = locale,
            .currentDesktops = {QStringLiteral("GNOME")},
        });
    }

    static QStringList names(const QList<InstalledApp> &apps)
    {
        QStringList result;
        for (const InstalledApp &app : apps)
            result.append(app.name);
        return result;
    }

    static const InstalledApp *find(const QList<InstalledApp> &apps, const QString &id)
    {
        const auto it = std::find_if(apps.begin(), apps.end(),
            [&](const InstalledApp &app) { return app.id.compare(id, Qt::CaseInsensitive) == 0; });
        return it == apps.end() ? nullptr : &*it;
    }

    QTemporaryDir m_root;
};

TEST_F(InstalledAppScannerTest, EarlierFolderShadowsTheSameIdInLaterFolders)
{
    write("user", "org.gnome.gedit.desktop", "Name=My Gedit\n");
    write("system", "org.gnome.gedit.desktop", "Name=Text Editor\n");
    write("system", "Org.Mozilla.Firefox.desktop", "Name=Firefox (system)\n");
    write("flatpak", "org.mozilla.firefox.desktop", "Name=Firefox (flatpak)\n");

    const QList<InstalledApp> apps = scan();
    ASSERT_EQ(apps.size(), 2);
    const InstalledApp *gedit = find(apps, "org.gnome.gedit");
    ASSERT_TRUE(gedit);
    EXPECT_EQ(gedit->name, QStringLiteral("My Gedit"));
    EXPECT_EQ(gedit->path, QDir(folder("user")).filePath("org.gnome.gedit.desktop"));
    const InstalledApp *firefox = find(apps, "org.mozilla.firefox");
    ASSERT_TRUE(firefox);
    EXPECT_EQ(firefox->id, QStringLiteral("Org.Mozilla.Firefox"));
    EXPECT_EQ(firefox->bundleID, firefox->id);
    EXPECT_EQ(firefox->name, QStringLiteral("Firefox (system)"));
}

TEST_F(InstalledAppScannerTest, EntriesNotMeantForMenusAreLeftOutAndStillShadow)
{
    write("user", "org.example.Hidden.desktop", "Name=Hidden override\nHidden=true\n");
    write("system", "org.example.Hidden.desktop", "Name=Would be shown\n");
    write("system", "org.example.NoDisplay.desktop", "Name=Helper\nNoDisplay=true\n");
    write("system", "org.example.Link.desktop", "Name=Link\nType=Link\nURL=https://example.org\n");
    write("system", "org.example.KdeOnly.desktop", "Name=KDE only\nOnlyShowIn=KDE;\n");
    write("system", "org.example.NotGnome.desktop", "Name=Not GNOME\nNotShowIn=XFCE;GNOME;\n");
    write("system", "org.example.Missing.desktop",
        "Name=Missing program\nTryExec=murmelo-no-such-program-xyz\n");
    write("system", "org.example.Shown.desktop", "Name=Shown\nTryExec=sh\nOnlyShowIn=GNOME;\n");
    write("system", "app.murmelo.Murmelo.desktop", "Name=Murmelo\n");
    write("system", "com.apple.dt.Xcode.desktop", "Name=Xcode\n");
    write("system", "com.apple.finderhelper.desktop", "Name=Finder helper\n");
    write("system", "not-an-entry.txt", "Name=Not an entry\n");

    EXPECT_EQ(names(scan()), QStringList {"Shown"});
}

TEST_F(InstalledAppScannerTest, SubfoldersGiveDashedIds)
{
    write("system", "kde4/okular.desktop", "Name=Okular\n");
    const QList<InstalledApp> apps = scan();
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps.first().id, QStringLiteral("kde4-okular"));
}

TEST_F(InstalledAppScannerTest, NamesAreLocalisedAndSortedIgnoringCase)
{
    write("system", "org.example.Files.desktop", "Name=Files\nName[de]=Dateien\nName[de_CH]=Dateie\n");
    write("system", "org.example.Calc.desktop", "Name=calculator\nName[fr]=Calculatrice\n");
    write("system", "org.example.Empty.desktop", "Name=\n");
    write("system", "org.example.NoName.desktop", "Comment=no name\n");
    write("system", "org.example.Beta.desktop", "Name=beta\n");
    write("system", "org.example.Alpha.desktop", "Name=Alpha\n");

    EXPECT_EQ(names(scan(QStringLiteral("de_DE.UTF-8"))),
        (QStringList {"", "Alpha", "beta", "calculator", "Dateien", "org.example.NoName"}));
    EXPECT_EQ(names(scan(QStringLiteral("de_CH.UTF-8"))).at(4), QStringLiteral("Dateie"));
    EXPECT_EQ(names(scan(QStringLiteral("C"))).at(4), QStringLiteral("Files"));
}

TEST_F(InstalledAppScannerTest, EqualNamesKeepTheOrderFound)
{
    write("user", "org.example.Second.desktop", "Name=Same\n");
    write("system", "org.example.First.desktop", "Name=same\n");
    const QList<InstalledApp> apps = scan();
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].id, QStringLiteral("org.example.Second"));
    EXPECT_EQ(apps[1].id, QStringLiteral("org.example.First"));
}

TEST_F(InstalledAppScannerTest, NoFoldersGiveAnEmptyList)
{
    EXPECT_TRUE(scan().isEmpty());
}

TEST(InstalledAppScannerSearchTest, MatchesNameOrIdentifierInInputOrder)
{
    const QList<InstalledApp> apps {
        {"org.example.Notes", "Notes", "org.example.Notes", "/a"},
        {"com.microsoft.VSCode", "Editor", "com.microsoft.VSCode", "/b"},
        {"code", "Visual Studio Code", "code", "/c"},
        {"org.example.Other", "Other", "org.example.Other", "/d"},
    };
    const QList<InstalledApp> found = InstalledAppScanner::search(apps, QStringLiteral(" CODE "));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, QStringLiteral("com.microsoft.VSCode"));
    EXPECT_EQ(found[1].id, QStringLiteral("code"));
    EXPECT_TRUE(InstalledAppScanner::search(apps, QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(InstalledAppScanner::search(apps, QString()).isEmpty());
}

TEST(InstalledAppScannerSearchTest, EqualityAndHashFollowTheLowerCasedIdentifier)
{
    const InstalledApp a {"Org.Example.App", "One", "Org.Example.App", "/one"};
    const InstalledApp b {"org.example.app", "Two", "org.example.app", "/two"};
    const InstalledApp c {"org.example.other", "One", "org.example.other", "/one"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(qHash(a, 3), qHash(b, 3));
}

TEST(InstalledAppScannerSearchTest, ExcludedSystemBundlesArePrefixTests)
{
    EXPECT_TRUE(InstalledAppScanner::isExcludedSystemBundle(QStringLiteral("com.apple.dt.xcode")));
    EXPECT_TRUE(InstalledAppScanner::isExcludedSystemBundle(QStringLiteral("com.apple.findermore")));
    EXPECT_TRUE(InstalledAppScanner::isExcludedSystemBundle(QStringLiteral("com.apple.audio.midi")));
    EXPECT_FALSE(InstalledAppScanner::isExcludedSystemBundle(QStringLiteral("com.apple.audiox")));
    EXPECT_FALSE(InstalledAppScanner::isExcludedSystemBundle(QStringLiteral("org.gnome.nautilus")));
}

} // namespace
