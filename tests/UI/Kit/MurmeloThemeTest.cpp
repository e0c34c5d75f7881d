#include "UI/Kit/MurmeloTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace murmelo {
namespace {

using PaletteColor = MurmeloTheme::PaletteColor;
using Material = MurmeloTheme::Material;

struct Rgba {
    double red, green, blue, opacity;
};

struct ColorRow {
    const char *field;
    PaletteColor MurmeloTheme::*member;
    Rgba light;
    Rgba dark;
};

#define ROW(name, light, dark)                                                                               \
    ColorRow                                                                                                 \
    {                                                                                                        \
#name, &MurmeloTheme::name, light, dark                                                              \
    }

// The design's table, written out independently of the code.
const ColorRow colorTable[] = {
    ROW(textPrimary, (Rgba {0.063, 0.066, 0.094, 1}), (Rgba {1, 1, 1, 1})),
    ROW(textSecondaryEmphasis, (Rgba {0.063, 0.066, 0.125, 0.78}), (Rgba {1, 1, 1, 0.72})),
    ROW(textSecondaryMuted, (Rgba {0.063, 0.066, 0.125, 0.64}), (Rgba {1, 1, 1, 0.6})),
    ROW(textTertiary, (Rgba {0.063, 0.066, 0.125, 0.5}), (Rgba {1, 1, 1, 0.4})),
    ROW(textDisabled, (Rgba {0.063, 0.066, 0.125, 0.36}), (Rgba {1, 1, 1, 0.35})),
    ROW(waveformSupportLine, (Rgba {0.063, 0.066, 0.125, 0.36}), (Rgba {1, 1, 1, 0.35})),
    ROW(windowBackground, (Rgba {1, 1, 1, 0.98}), (Rgba {0, 0, 0, 0.8})),
    ROW(cardFillPrimary, (Rgba {0.995, 0.995, 1, 0.98}), (Rgba {1, 1, 1, 0.05})),
    ROW(cardFillSecondary, (Rgba {1, 1, 1, 1}), (Rgba {1, 1, 1, 0.035})),
    ROW(statsCardFill, (Rgba {0.957, 0.969, 0.988, 0.94}), (Rgba {1, 1, 1, 0.05})),
    ROW(inputFill, (Rgba {0.957, 0.969, 0.988, 0.92}), (Rgba {1, 1, 1, 0.08})),
    ROW(menuHoverFill, (Rgba {0.118, 0.227, 0.369, 0.12}), (Rgba {1, 1, 1, 0.09})),
    ROW(menuBarPillFill, (Rgba {1, 1, 1, 0.55}), (Rgba {1, 1, 1, 0.05})),
    ROW(menuBarPillStroke, (Rgba {0.047, 0.063, 0.125, 0.1}), (Rgba {1, 1, 1, 0.15})),
    ROW(overlayScrim, (Rgba {1, 1, 1, 0.75}), (Rgba {0, 0, 0, 0.58})),
    ROW(strokePrimary, (Rgba {0.047, 0.063, 0.125, 0.16}), (Rgba {1, 1, 1, 0.22})),
    ROW(strokeSecondary, (Rgba {0.047, 0.063, 0.125, 0.14}), (Rgba {1, 1, 1, 0.15})),
    ROW(accentPrimary, (Rgba {0, 0.478, 1, 1}), (Rgba {0, 0.478, 1, 1})),
    ROW(accentAmber, (Rgba {0.851, 0.467, 0.024, 1}), (Rgba {0.961, 0.62, 0.043, 1})),
    ROW(accentAmberSoft, (Rgba {0.851, 0.467, 0.024, 0.12}), (Rgba {0.961, 0.62, 0.043, 0.15})),
    ROW(accentSuccess, (Rgba {0.197, 0.803, 0.4, 1}), (Rgba {0.197, 0.803, 0.4, 1})),
    ROW(accentWarning, (Rgba {1, 0.647, 0, 1}), (Rgba {1, 0.647, 0, 1})),
    ROW(accentDestructive, (Rgba {1, 0.227, 0.188, 0.78}), (Rgba {1, 0.227, 0.188, 0.7})),
    ROW(popoverTint, (Rgba {0.995, 0.995, 1, 0.82}), (Rgba {0, 0, 0, 0.34})),
    ROW(primaryWindowTint, (Rgba {1, 1, 1, 0.18}), (Rgba {0, 0, 0, 0.58})),
    ROW(windowBodyTint, (Rgba {1, 1, 1, 0.98}), (Rgba {0, 0, 0, 0.8})),
    ROW(windowFrameTint, (Rgba {1, 1, 1, 0.98}), (Rgba {0, 0, 0, 0.8})),
    ROW(windowScrim, (Rgba {1, 1, 1, 0}), (Rgba {0, 0, 0, 0})),
    ROW(windowGradientStart, (Rgba {0.969, 0.977, 0.996, 0.92}), (Rgba {1, 1, 1, 0.01})),
    ROW(windowGradientEnd, (Rgba {1, 1, 1, 0.82}), (Rgba {1, 1, 1, 0.08})),
    ROW(stagePaneFill, (Rgba {0, 0, 0, 0.045}), (Rgba {1, 1, 1, 0.045})),
    ROW(starGold, (Rgba {0.95, 0.68, 0.1, 1}), (Rgba {1, 0.84, 0.04, 1})),
};
#undef ROW

// QColor keeps 16 bits per component.
constexpr double tolerance = 1.0 / 65535.0;

void expectColor(const QColor &color, const Rgba &expected, const char *field)
{
    SCOPED_TRACE(field);
    EXPECT_EQ(color.spec(), QColor::Rgb);
    EXPECT_NEAR(color.redF(), expected.red, tolerance);
    EXPECT_NEAR(color.greenF(), expected.green, tolerance);
    EXPECT_NEAR(color.blueF(), expected.blue, tolerance);
    EXPECT_NEAR(color.alphaF(), expected.opacity, tolerance);
}

TEST(MurmeloThemeTest, ColoursAndMaterialsFollowTheTable)
{
    static_assert(std::size(colorTable) == 32, "32 palette colours besides the mode and two materials");
    const MurmeloTheme light(MurmeloTheme::Mode::light);
    const MurmeloTheme dark(MurmeloTheme::Mode::dark);
    EXPECT_EQ(light.mode, MurmeloTheme::Mode::light);
    EXPECT_EQ(dark.mode, MurmeloTheme::Mode::dark);
    for (const ColorRow &row : colorTable) {
        expectColor((light.*row.member).color(), row.light, row.field);
        expectColor((dark.*row.member).color(), row.dark, row.field);
    }
    EXPECT_EQ(light.popoverMaterial, Material::popover);
    EXPECT_EQ(dark.popoverMaterial, Material::popover);
    EXPECT_EQ(light.primaryWindowMaterial, Material::menu);
    EXPECT_EQ(dark.primaryWindowMaterial, Material::hudWindow);
    EXPECT_EQ(int(Material::menu), 5);
    EXPECT_EQ(int(Material::popover), 6);
    EXPECT_EQ(int(Material::hudWindow), 13);
}

TEST(MurmeloThemeTest, EqualityAndTheSharedColours)
{
    const MurmeloTheme light(MurmeloTheme::Mode::light);
    const MurmeloTheme dark(MurmeloTheme::Mode::dark);
    EXPECT_EQ(light, MurmeloTheme(MurmeloTheme::Mode::light));
    EXPECT_EQ(dark, MurmeloTheme());
    EXPECT_NE(light, dark);
    EXPECT_EQ(light.accentPrimary, dark.accentPrimary);
    EXPECT_EQ(light.accentSuccess, dark.accentSuccess);
    EXPECT_EQ(light.accentWarning, dark.accentWarning);
    EXPECT_NE(light.textPrimary, dark.textPrimary);
    EXPECT_EQ(dark.primaryWindowTint, dark.overlayScrim);
    for (const MurmeloTheme *theme : {&light, &dark}) {
        EXPECT_EQ(theme->windowBackground, theme->windowBodyTint);
        EXPECT_EQ(theme->windowBackground, theme->windowFrameTint);
    }

    MurmeloTheme changed = dark;
    changed.starGold = PaletteColor(0, 0, 0, 1);
    EXPECT_NE(changed, dark) << "every field takes part in equality";
}

TEST(MurmeloThemeTest, TheColourSchemeChoosesTheMode)
{
    EXPECT_EQ(MurmeloTheme::forColorScheme(ColorScheme::light).mode, MurmeloTheme::Mode::light);
    EXPECT_EQ(MurmeloTheme::forColorScheme(ColorScheme::dark).mode, MurmeloTheme::Mode::dark);
}

TEST(MurmeloThemeTest, ComponentsAreClampedToTheUnitRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Rgba given;
        Rgba expected;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 1.2}, {0.5, 0.5, 0.5, 1}},
        {{-0.2, 1.5, 0.25, -3}, {0, 1, 0.25, 0}},
        {{nan, 0.1, 0.2, 0.3}, {0, 0.1, 0.2, 0.3}},
        {{1e9, -1e9, 0, 1}, {1, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        const PaletteColor color(c.given.red, c.given.green, c.given.blue, c.given.opacity);
        expectColor(color.color(), c.expected, "clamped");
        EXPECT_TRUE(color.color().isValid());
    }
    EXPECT_EQ(PaletteColor(2, 2, 2, 2), PaletteColor(1, 1, 1, 1));
}

} // namespace
} // namespace murmelo
