#include "Platform/linux/PortalColorSchemeSource.h"

#include "TestSupport/EventLoopWait.h"
#include "TestSupport/PortalSettingsStub.h"
#include "TestSupport/PrivateSessionBus.h"

#include <QDBusArgument>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

const QColor darkWindow(0x24, 0x24, 0x24);
const QColor lightWindow(0xf0, 0xf0, 0xf0);

class PortalColorSchemeSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << bus.failure().toStdString();
        QGuiApplication::setPalette(paletteWithWindow(lightWindow));
    }
    void TearDown() override { QGuiApplication::setPalette(QPalette()); }

    // Waits for the source's first answer; the scheme then is known.
    static bool answered(const PortalColorSchemeSource &source)
    {
        return testing::processEventsUntil([&] { return source.colorScheme().has_value(); });
    }
    static bool becomes(const PortalColorSchemeSource &source, ColorScheme scheme)
    {
        return testing::processEventsUntil([&] { return source.colorScheme() == scheme; });
    }

    testing::PrivateSessionBus bus;
};

TEST_F(PortalColorSchemeSourceTest, ReadsThePortalAndFollowsItsChanges)
{
    testing::PortalSettingsStub portal(bus.connect(QStringLiteral("portal")));
    portal.setColorScheme(1);
    ASSERT_TRUE(portal.publish());

    PortalColorSchemeSource source(bus.connect(QStringLiteral("client")));
    QSignalSpy changes(&source, &ColorSchemeSource::colorSchemeChanged);
    source.start();
    ASSERT_TRUE(answered(source));
    EXPECT_EQ(source.colorScheme(), ColorScheme::dark) << "the palette is light; the portal decides";
    EXPECT_EQ(portal.readCount(), 1);

    portal.emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
        QVariant::fromValue(uint(2)));
    ASSERT_TRUE(becomes(source, ColorScheme::light));

    // Other settings, a repeated value and a value of the wrong type change nothing.
    portal.emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
        QVariant::fromValue(uint(1)));
    portal.emitSettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
        QVariant::fromValue(uint(1)));
    portal.emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
        QVariant::fromValue(uint(2)));
    // "No preference" hands over to the palette, which is dark now.
    QGuiApplication::setPalette(paletteWithWindow(darkWindow));
    portal.emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
        QVariant::fromValue(uint(0)));
    ASSERT_TRUE(becomes(source, ColorScheme::dark));

    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[0][0].value<ColorScheme>(), ColorScheme::dark);
    EXPECT_EQ(changes[1][0].value<ColorScheme>(), ColorScheme::light);
    EXPECT_EQ(changes[2][0].value<ColorScheme>(), ColorScheme::dark);
}

TEST_F(PortalColorSchemeSourceTest, NoPreferenceAndNoPortalFallBackToThePaletteAndFollowIt)
{
    struct Case {
        const char *name;
        bool portal;
    };
    for (const Case c : {Case {"portal without preference", true}, Case {"no portal on the bus", false}}) {
        SCOPED_TRACE(c.name);
        QGuiApplication::setPalette(paletteWithWindow(darkWindow));
        testing::PortalSettingsStub portal(bus.connect(QStringLiteral("portal-") + QLatin1String(c.name)));
        portal.setColorScheme(0);
        if (c.portal) {
            ASSERT_TRUE(portal.publish());
        }

        PortalColorSchemeSource source(bus.connect(QStringLiteral("client-") + QLatin1String(c.name)));
        source.start();
        ASSERT_TRUE(answered(source));
        EXPECT_EQ(source.colorScheme(), ColorScheme::dark);

        QGuiApplication::setPalette(paletteWithWindow(lightWindow));
        ASSERT_TRUE(becomes(source, ColorScheme::light));
    }
}

TEST_F(PortalColorSchemeSourceTest, WithoutASessionBusThePaletteDecidesAtOnce)
{
    QGuiApplication::setPalette(paletteWithWindow(darkWindow));
    PortalColorSchemeSource source(QDBusConnection(QStringLiteral("no-such-connection")));
    source.start();
    EXPECT_EQ(source.colorScheme(), ColorScheme::dark);
}

TEST_F(PortalColorSchemeSourceTest, ASlowPortalNeverBlocksTheGuiThread)
{
    testing::PortalSettingsStub portal(bus.connect(QStringLiteral("slow-portal")));
    portal.setColorScheme(1);
    portal.setReplyDelay(2000);
    ASSERT_TRUE(portal.publish());
    QGuiApplication::setPalette(paletteWithWindow(lightWindow));

    int ticks = 0;
    int ticksBeforeAnswer = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    // A limit well above the ticker's period, so that only a blocked loop misses a tick.
    PortalColorSchemeSource source(bus.connect(QStringLiteral("slow-client")), nullptr, 1500ms);
    QObject::connect(&source, &ColorSchemeSource::colorSchemeChanged, [&] {
        if (ticksBeforeAnswer < 0)
            ticksBeforeAnswer = ticks;
    });
    source.start();
    // A blocking read would have an answer (or have given up) by now.
    EXPECT_FALSE(source.colorScheme().has_value());

    ASSERT_TRUE(answered(source));
    EXPECT_EQ(source.colorScheme(), ColorScheme::light) << "no answer in time: the palette decides";
    EXPECT_GT(ticksBeforeAnswer, 0) << "the event loop kept running while the read was pending";

    // The portal's late answer is not taken.
    testing::processEventsFor(2200ms);
    EXPECT_EQ(source.colorScheme(), ColorScheme::light);
    EXPECT_GT(ticks, ticksBeforeAnswer);
}

TEST_F(PortalColorSchemeSourceTest, AChangeSignalledBeforeTheReadIsAnsweredWins)
{
    testing::PortalSettingsStub portal(bus.connect(QStringLiteral("racing-portal")));
    portal.setColorScheme(1);
    portal.setReplyDelay(200);
    ASSERT_TRUE(portal.publish());

    PortalColorSchemeSource source(bus.connect(QStringLiteral("racing-client")));
    source.start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return portal.readCount() == 1; }));
    portal.emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
        QVariant::fromValue(uint(2)));
    ASSERT_TRUE(becomes(source, ColorScheme::light));

    // The read's older answer (dark) arrives after the change and is dropped.
    testing::processEventsFor(400ms);
    EXPECT_EQ(source.colorScheme(), ColorScheme::light);
}

TEST(PortalColorSchemeValueTest, PortalValuesAndPaletteLightness)
{
    const auto wrapped = [](const QVariant &value) { return QVariant::fromValue(QDBusVariant(value)); };
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPortalValue(QVariant::fromValue(uint(1))), ColorScheme::dark);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPortalValue(QVariant::fromValue(uint(2))), ColorScheme::light);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPortalValue(wrapped(wrapped(QVariant::fromValue(uint(2))))),
        ColorScheme::light);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPortalValue(QVariant::fromValue(uint(0))), std::nullopt);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPortalValue(QVariant::fromValue(uint(3))), std::nullopt);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPortalValue(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPortalValue(QVariant()), std::nullopt);

    EXPECT_EQ(PortalColorSchemeSource::schemeOfPalette(paletteWithWindow(darkWindow)), ColorScheme::dark);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPalette(paletteWithWindow(lightWindow)), ColorScheme::light);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPalette(paletteWithWindow(Qt::black)), ColorScheme::dark);
    EXPECT_EQ(PortalColorSchemeSource::schemeOfPalette(paletteWithWindow(Qt::white)), ColorScheme::light);
}

} // namespace
} // namespace murmelo
