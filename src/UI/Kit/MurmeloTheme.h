#pragma once

#include "Platform/ColorScheme.h"

#include <QColor>

namespace murmelo {

// The one colour set of the interface, light or dark. Views read their colours from
// the current theme (ThemeProvider) instead of naming colours themselves.
struct MurmeloTheme {
    enum class Mode { light, dark };

    // The translucent backgrounds of the panels and main windows. Linux has no
    // system materials: the raw values only tell a panel which translucent fill to
    // paint.
    enum class Material { menu = 5, popover = 6, hudWindow = 13 };

    // One sRGB colour whose components are clamped to 0…1 when it is made.
    class PaletteColor {
    public:
        PaletteColor() = default;
        PaletteColor(double red, double green, double blue, double opacity);

        const QColor &color() const { return m_color; }
        operator const QColor &() const { return m_color; }

        bool operator==(const PaletteColor &) const = default;

    private:
        QColor m_color;
    };

    explicit MurmeloTheme(Mode mode = Mode::dark);
    // Light for the light scheme, dark for any other.
    static MurmeloTheme forColorScheme(ColorScheme scheme);

    bool operator==(const MurmeloTheme &) const = default;

    Mode mode;
    PaletteColor textPrimary;
    PaletteColor textSecondaryEmphasis;
    PaletteColor textSecondaryMuted;
    PaletteColor textTertiary;
    PaletteColor textDisabled;
    PaletteColor waveformSupportLine;
    PaletteColor windowBackground;
    PaletteColor cardFillPrimary;
    PaletteColor cardFillSecondary;
    PaletteColor statsCardFill;
    PaletteColor inputFill;
    PaletteColor menuHoverFill;
    PaletteColor menuBarPillFill;
    PaletteColor menuBarPillStroke;
    PaletteColor overlayScrim;
    PaletteColor strokePrimary;
    PaletteColor strokeSecondary;
    PaletteColor accentPrimary;
    PaletteColor accentAmber;
    PaletteColor accentAmberSoft;
    PaletteColor accentSuccess;
    PaletteColor accentWarning;
    PaletteColor accentDestructive;
    Material popoverMaterial;
    Material primaryWindowMaterial;
    PaletteColor popoverTint;
    PaletteColor primaryWindowTint;
    PaletteColor windowBodyTint;
    PaletteColor windowFrameTint;
    PaletteColor windowScrim;
    PaletteColor windowGradientStart;
    PaletteColor windowGradientEnd;
    PaletteColor stagePaneFill;
    PaletteColor starGold;
};

} // namespace murmelo
