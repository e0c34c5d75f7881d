#include "UI/Kit/MurmeloTheme.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

double clamped(double component)
{
    // Not a number would otherwise reach QColor, which rejects it.
    if (std::isnan(component))
        return 0.0;
    return std::clamp(component, 0.0, 1.0);
}

using C = MurmeloTheme::PaletteColor;

} // namespace

MurmeloTheme::PaletteColor::PaletteColor(double red, double green, double blue, double opacity)
    : m_color(QColor::fromRgbF(
        float(clamped(red)), float(clamped(green)), float(clamped(blue)), float(clamped(opacity))))
{
}

MurmeloTheme MurmeloTheme::forColorScheme(ColorScheme scheme)
{
    return MurmeloTheme(scheme == ColorScheme::light ? Mode::light : Mode::dark);
}

MurmeloTheme::MurmeloTheme(Mode mode)
    : mode(mode)
{
    if (mode == Mode::light) {
        textPrimary = C(0.063, 0.066, 0.094, 1);
        textSecondaryEmphasis = C(0.063, 0.066, 0.125, 0.78);
        textSecondaryMuted = C(0.063, 0.066, 0.125, 0.64);
        textTertiary = C(0.063, 0.066, 0.125, 0.5);
        textDisabled = C(0.063, 0.066, 0.125, 0.36);
        waveformSupportLine = C(0.063, 0.066, 0.125, 0.36);
        windowBackground = C(1, 1, 1, 0.98);
        cardFillPrimary = C(0.995, 0.995, 1, 0.98);
        cardFillSecondary = C(1, 1, 1, 1);
        statsCardFill = C(0.957, 0.969, 0.988, 0.94);
        inputFill = C(0.957, 0.969, 0.988, 0.92);
        menuHoverFill = C(0.118, 0.227, 0.369, 0.12);
        menuBarPillFill = C(1, 1, 1, 0.55);
        menuBarPillStroke = C(0.047, 0.063, 0.125, 0.1);
        overlayScrim = C(1, 1, 1, 0.75);
        strokePrimary = C(0.047, 0.063, 0.125, 0.16);
        strokeSecondary = C(0.047, 0.063, 0.125, 0.14);
        accentPrimary = C(0, 0.478, 1, 1);
        accentAmber = C(0.851, 0.467, 0.024, 1);
        accentAmberSoft = C(0.851, 0.467, 0.024, 0.12);
        accentSuccess = C(0.197, 0.803, 0.4, 1);
        accentWarning = C(1, 0.647, 0, 1);
        accentDestructive = C(1, 0.227, 0.188, 0.78);
        popoverMaterial = Material::popover;
        primaryWindowMaterial = Material::menu;
        popoverTint = C(0.995, 0.995, 1, 0.82);
        primaryWindowTint = C(1, 1, 1, 0.18);
        windowBodyTint = C(1, 1, 1, 0.98);
        windowFrameTint = C(1, 1, 1, 0.98);
        windowScrim = C(1, 1, 1, 0);
        windowGradientStart = C(0.969, 0.977, 0.996, 0.92);
        windowGradientEnd = C(1, 1, 1, 0.82);
        stagePaneFill = C(0, 0, 0, 0.045);
        starGold = C(0.95, 0.68, 0.1, 1);
        return;
    }
    textPrimary = C(1, 1, 1, 1);
    textSecondaryEmphasis = C(1, 1, 1, 0.72);
    textSecondaryMuted = C(1, 1, 1, 0.6);
    textTertiary = C(1, 1, 1, 0.4);
    textDisabled = C(1, 1, 1, 0.35);
    waveformSupportLine = C(1, 1, 1, 0.35);
    windowBackground = C(0, 0, 0, 0.8);
    cardFillPrimary = C(1, 1, 1, 0.05);
    cardFillSecondary = C(1, 1, 1, 0.035);
    statsCardFill = C(1, 1, 1, 0.05);
    inputFill = C(1, 1, 1, 0.08);
    menuHoverFill = C(1, 1, 1, 0.09);
    menuBarPillFill = C(1, 1, 1, 0.05);
    menuBarPillStroke = C(1, 1, 1, 0.15);
    overlayScrim = C(0, 0, 0, 0.58);
    strokePrimary = C(1, 1, 1, 0.22);
    strokeSecondary = C(1, 1, 1, 0.15);
    accentPrimary = C(0, 0.478, 1, 1);
    accentAmber = C(0.961, 0.62, 0.043, 1);
    accentAmberSoft = C(0.961, 0.62, 0.043, 0.15);
    accentSuccess = C(0.197, 0.803, 0.4, 1);
    accentWarning = C(1, 0.647, 0, 1);
    accentDestructive = C(1, 0.227, 0.188, 0.7);
    popoverMaterial = Material::popover;
    primaryWindowMaterial = Material::hudWindow;
    popoverTint = C(0, 0, 0, 0.34);
    primaryWindowTint = C(0, 0, 0, 0.58);
    windowBodyTint = C(0, 0, 0, 0.8);
    windowFrameTint = C(0, 0, 0, 0.8);
    windowScrim = C(0, 0, 0, 0);
    windowGradientStart = C(1, 1, 1, 0.01);
    windowGradientEnd = C(1, 1, 1, 0.08);
    stagePaneFill = C(1, 1, 1, 0.045);
    starGold = C(1, 0.84, 0.04, 1);
}

} // namespace murmelo
