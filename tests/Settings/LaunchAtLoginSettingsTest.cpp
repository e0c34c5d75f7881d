#include "SettingsTestSupport.h"

#include "Platform/linux/XdgAutostartLoginItems.h"
#include "Settings/LaunchAtLoginSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = SettingsKey;
using V = UserDefaults::Value;
using Status = LoginItemService::Status;

// A program and the XDG folders of one test.
struct AutostartFixture {
    AutostartFixture()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("My Apps")));
        program = dir.filePath(QStringLiteral("My Apps/murmelo \"beta\""));
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("system")));
    }
    std::shared_ptr<XdgAutostartLoginItems> items(const QString &path = QString()) const
    {
        return std::make_shared<XdgAutostartLoginItems>(
            QStringLiteral("murmelo"), path.isNull() ? program : path, environment);
    }
    void write(const QString &path, const QByteArray &contents) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(contents);
    }
    QTemporaryDir dir;
    QString program;
    QProcessEnvironment environment;
};

TEST(XdgAutostartLoginItemsTest, RegistersAnEntryWhoseExecReadsBackAsTheProgram)
{
    AutostartFixture fixture;
    auto items = fixture.items();
    EXPECT_EQ(items->status(), Status::notRegistered);
    ASSERT_TRUE(items->registerItem().isEmpty());
    EXPECT_EQ(items->status(), Status::enabled);

    QFile entry(items->userEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString exec;
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5));
    }
    EXPECT_EQ(XdgAutostartLoginItems::execArguments(exec), QStringList {fixture.program});

    ASSERT_TRUE(items->unregisterItem().isEmpty());
    EXPECT_FALSE(QFile::exists(items->userEntryPath()));
    EXPECT_EQ(items->status(), Status::notRegistered);
}

TEST(XdgAutostartLoginItemsTest, StatusFollowsTheEntries)
{
    AutostartFixture fixture;
    auto items = fixture.items();
    const QString user = items->userEntryPath();
    const QByteArray ours = "[Desktop Entry]\nType=Application\nExec="
        + XdgAutostartLoginItems::execValue(fixture.program).toUtf8() + "\n";
    struct Case {
        const char *name;
        QByteArray contents;
        Status expected;
    };
    const std::vector<Case> cases {
        {"ours", ours, Status::enabled},
        {"hidden", ours + "Hidden=true\n", Status::notRegistered},
        {"switched off", ours + "X-GNOME-Autostart-enabled=false\n", Status::notRegistered},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other\n", Status::notRegistered},
        {"no entry group", "garbage\n", Status::unknown},
    };
    for (const Case &c : cases) {
        fixture.write(user, c.contents);
        EXPECT_EQ(items->status(), c.expected) << c.name;
    }
    QFile::remove(user);
    QDir().mkpath(user);
    EXPECT_EQ(items->status(), Status::unknown) << "an entry that cannot be read";
    QDir(user).removeRecursively();
    EXPECT_EQ(fixture.items(fixture.dir.filePath(QStringLiteral("gone")))->status(), Status::notFound);
}

TEST(XdgAutostartLoginItemsTest, ASystemWideEntryIsMaskedAndALinkIsRemovedAsALink)
{
    AutostartFixture fixture;
    auto items = fixture.items();
    fixture.write(items->systemEntryPaths().first(), "[Desktop Entry]\nExec=murmelo\n");
    EXPECT_EQ(items->status(), Status::enabled);
    ASSERT_TRUE(items->unregisterItem().isEmpty());
    EXPECT_EQ(items->status(), Status::notRegistered);
    EXPECT_TRUE(QFile::exists(items->systemEntryPaths().first())) << "the system folder is not ours";

    const QString target = fixture.dir.filePath(QStringLiteral("elsewhere.desktop"));
    fixture.write(target, "[Desktop Entry]\nX-Murmelo-Autostart=true\nExec=x\n");
    QFile::remove(items->userEntryPath());
    ASSERT_TRUE(QFile::link(target, items->userEntryPath()));
    ASSERT_TRUE(items->unregisterItem().isEmpty());
    EXPECT_TRUE(QFile::exists(target)) << "the link's target is kept";
}

TEST(LaunchAtLoginSettingsTest, QuickOnOffOnEndsWithTheLastRequest)
{
    AutostartFixture fixture;
    auto items = fixture.items();
    SettingsHarness harness;
    harness.environment.loginItems = items;
    SettingsManager &settings = harness.start();
    ASSERT_TRUE(settings.launchAtLogin().waitUntilSettled());
    EXPECT_EQ(harness.stored(K::launchAtLoginEnabled), V(false)) << "the first-run default on Linux";

    settings.setLaunchAtLoginEnabled(true);
    settings.setLaunchAtLoginEnabled(false);
    settings.setLaunchAtLoginEnabled(true);
    ASSERT_TRUE(settings.launchAtLogin().waitUntilSettled());
    EXPECT_TRUE(settings.launchAtLoginEnabled());
    EXPECT_EQ(items->status(), Status::enabled);
    EXPECT_EQ(settings.launchAtLoginSystemState().status, LaunchAtLoginSystemStatus::enabled);
    EXPECT_TRUE(harness.toasts.empty());

    // The user hides the entry in the desktop's startup settings: the setting follows.
    AutostartFixture().write(items->userEntryPath(),
        "[Desktop Entry]\nExec=" + XdgAutostartLoginItems::execValue(fixture.program).toUtf8()
            + "\nHidden=true\n");
    settings.refreshLaunchAtLoginState(QStringLiteral("app_delegate_did_become_active"));
    ASSERT_TRUE(settings.launchAtLogin().waitUntilSettled());
    EXPECT_FALSE(settings.launchAtLoginEnabled());
    EXPECT_EQ(harness.stored(K::launchAtLoginEnabled), V(false));
    ASSERT_FALSE(harness.diagnosticsEvents.empty());
    EXPECT_EQ(harness.diagnosticsEvents.back().first, QStringLiteral("launch_at_login_state_reconciled"));
}

TEST(LaunchAtLoginSettingsTest, OutcomesThatDifferFromTheRequestFollowTheSystem)
{
    struct Case {
        bool request;
        Status after;
        QString error;
        QString code;
        QString toast;
    };
    const std::vector<Case> cases {
        {true, Status::requiresApproval, QString(), QStringLiteral("launch_at_login_requires_approval"),
            QStringLiteral("Launch at login needs approval")},
        {false, Status::enabled, QString(), QStringLiteral("launch_at_login_state_mismatch"),
            QStringLiteral("Launch at login unchanged")},
        {true, Status::notRegistered, QStringLiteral("disk full"),
            QStringLiteral("launch_at_login_update_failed"), QStringLiteral("Launch at login failed")},
    };
    for (const Case &c : cases) {
        SettingsHarness harness;
        harness.loginItems->current = c.request ? Status::notRegistered : Status::enabled;
        harness.seed(K::launchAtLoginEnabled, !c.request);
        SettingsManager &settings = harness.start();
        ASSERT_TRUE(settings.launchAtLogin().waitUntilSettled());
        harness.loginItems->statusAfterRegister = c.after;
        harness.loginItems->statusAfterUnregister = c.after;
        harness.loginItems->registerError = c.error;
        settings.setLaunchAtLoginEnabled(c.request);
        ASSERT_TRUE(settings.launchAtLogin().waitUntilSettled());
        EXPECT_EQ(settings.launchAtLoginEnabled(), c.after == Status::enabled) << c.code;
        EXPECT_EQ(harness.errorCodes(), std::vector<QString> {c.code});
        EXPECT_EQ(harness.toasts, std::vector<QString> {c.toast});
    }
}

TEST(LaunchAtLoginSettingsTest, AtStartTheSystemWinsWithoutARegistration)
{
    SettingsHarness harness;
    harness.loginItems->current = Status::enabled;
    harness.seed(K::launchAtLoginEnabled, false);
    SettingsManager &settings = harness.start();
    ASSERT_TRUE(settings.launchAtLogin().waitUntilSettled());
    EXPECT_TRUE(settings.launchAtLoginEnabled());
    EXPECT_EQ(harness.loginItems->registrations, 0);
    ASSERT_EQ(harness.diagnosticsEvents.size(), 1u);
    EXPECT_EQ(harness.diagnosticsEvents[0].second.value(QStringLiteral("stored_enabled")).toBool(), false);
    EXPECT_EQ(harness.diagnosticsEvents[0].second.value(QStringLiteral("system_enabled")).toBool(), true);
}

TEST(LaunchAtLoginSettingsTest, DockPolicyFollowsOnboardingTheSettingAndTheWindow)
{
    EXPECT_TRUE(LaunchAtLoginSettings::dockActivationPolicyIsRegular(false, false, false));
    EXPECT_TRUE(LaunchAtLoginSettings::dockActivationPolicyIsRegular(true, true, false));
    EXPECT_TRUE(LaunchAtLoginSettings::dockActivationPolicyIsRegular(false, true, true));
    EXPECT_FALSE(LaunchAtLoginSettings::dockActivationPolicyIsRegular(false, true, false));

    SettingsHarness harness;
    std::vector<bool> applied;
    harness.environment.setActivationPolicy = [&](bool regular) { applied.push_back(regular); };
    harness.seed(K::onboardingComplete, true);
    SettingsManager &settings = harness.start();
    settings.setShowDockIcon(true);
    settings.setShowDockIcon(false);
    EXPECT_EQ(applied, (std::vector<bool> {false, true, false})) << "set only when it changes";
}

} // namespace
