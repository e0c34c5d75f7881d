#pragma once

#include "UI/Kit/MurmeloTheme.h"
#include "UI/Kit/ThemeProvider.h"

#include <QColor>

namespace murmelo {

// The overlay's colours. The overlay is drawn in the dark scheme whatever the desktop
// uses; its theme colours come from the dark MurmeloTheme, and the few fixed tints of
// its design (white or black at an opacity, the destructive red) are kept here, in one
// place, instead of in the painting code.
struct StatusOverlayPalette {
    MurmeloTheme theme {MurmeloTheme::Mode::dark};

    static QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
    static QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

    QColor idleForeground() const { return white(0.92); }
    QColor destructiveAccent() const { return QColor::fromRgbF(1.0f, 0.36f, 0.32f, 1.0f); }
    QColor pillTint() const { return white(0.04); }
    QColor collapsedBar() const { return white(0.32); }
    QColor border() const { return white(0.18); }
    // Stands for the system's thin material behind the pill: the theme's popover body.
    QColor material() const
    {
        QColor c = theme.windowBackground.color();
        c.setAlphaF(0.86f);
        return c;
    }
    QColor dragHandle(bool highlighted) const { return white(highlighted ? 0.65 : 0.32); }
    QColor recordDotInner() const { return QColor::fromRgbF(1.0f, 0.3f, 0.3f); }
    QColor recordDotOuter() const { return QColor::fromRgbF(0.86f, 0.16f, 0.18f); }
};

} // namespace murmelo
