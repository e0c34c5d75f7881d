#pragma once

#include <QByteArray>

#include <optional>

namespace murmelo::x11 {

// The XKB name of the physical key at a macOS virtual key code's position ("AC01"
// for 0, "SPCE" for 49, "FK01" for 122); nothing for keys a PC keyboard lacks (Fn).
std::optional<QByteArray> xkbKeyName(quint16 macKeyCode);
// The reverse, for every key the table names.
std::optional<quint16> macKeyCode(const QByteArray &xkbKeyName);
// macOS button numbers from X buttons: X 4 to 7 are the wheel and give nothing.
std::optional<int> macButtonNumber(int xButton);

} // namespace murmelo::x11
