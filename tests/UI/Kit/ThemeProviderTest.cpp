#include "UI/Kit/ThemeProvider.h"
#include "Platform/fakes/FakeColorSchemeSource.h"
#include "Platform/linux/PortalColorSchemeSource.h"

#include "TestSupport/EventLoopWait.h"
#include "TestSupport/PortalSettingsStub.h"
#include "TestSupport/PrivateSessionBus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(ThemeProviderTest, DarkUntilToldOtherwise)
{
    ThemeProvider provider;
    EXPECT_EQ(provider.theme(), MurmeloTheme(MurmeloTheme::Mode::dark));
    EXPECT_EQ(ThemeProvider::shared().theme().mode, MurmeloTheme::Mode::dark);
    EXPECT_EQ(&ThemeProvider::shared(), &ThemeProvider::shared());
}

TEST(ThemeProviderTest, SwitchesOncePerChangeOfScheme)
{
    ThemeProvider provider;
    FakeColorSchemeSource source;
    QSignalSpy changes(&provider, &ThemeProvider::themeChanged);
    provider.follow(&source);
    EXPECT_EQ(changes.size(), 0) << "a source without an answer leaves the theme";

    source.setColorScheme(ColorScheme::light);
    EXPECT_EQ(provider.theme().mode, MurmeloTheme::Mode::light);
    provider.setColorScheme(ColorScheme::light);
    source.setColorScheme(ColorScheme::dark);
    EXPECT_EQ(provider.theme().mode, MurmeloTheme::Mode::dark);
    EXPECT_EQ(changes.size(), 2);

    // A source that already knows its scheme applies it at once; the old one is let go.
    FakeColorSchemeSource other;
    other.setColorScheme(ColorScheme::light);
    provider.follow(&other);
    EXPECT_EQ(provider.theme().mode, MurmeloTheme::Mode::light);
    source.setColorScheme(ColorScheme::light);
    source.setColorScheme(ColorScheme::dark);
    EXPECT_EQ(provider.theme().mode, MurmeloTheme::Mode::light);
    EXPECT_EQ(changes.size(), 3);
}

TEST(ThemeProviderTest, BindingsSeeTheCurrentTheme)
{
    ThemeProvider provider;
    QProperty<bool> light;
    light.setBinding([&] { return provider.bindableTheme().value().mode == MurmeloTheme::Mode::light; });
    EXPECT_FALSE(light.value());
    provider.setColorScheme(ColorScheme::light);
    EXPECT_TRUE(light.value());
}

TEST(ThemeProviderTest, FollowsTheDesktopPortalThroughEveryChange)
{
    testing::PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << bus.failure().toStdString();
    testing::PortalSettingsStub portal(bus.connect(QStringLiteral("portal")));
    portal.setColorScheme(2);
    ASSERT_TRUE(portal.publish());

    ThemeProvider provider;
    QSignalSpy changes(&provider, &ThemeProvider::themeChanged);
    PortalColorSchemeSource source(bus.connect(QStringLiteral("client")));
    provider.follow(&source);
    source.start();
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return provider.theme().mode == MurmeloTheme::Mode::light; }));

    const auto switchTo = [&](uint value) {
        portal.emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("color-scheme"), QVariant::fromValue(value));
    };
    switchTo(1);
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return provider.theme().mode == MurmeloTheme::Mode::dark; }));
    switchTo(1);
    switchTo(2);
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return provider.theme().mode == MurmeloTheme::Mode::light; }));
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(provider.theme(), MurmeloTheme(MurmeloTheme::Mode::light));
}

} // namespace
} // namespace murmelo
