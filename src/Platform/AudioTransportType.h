#pragma once

#include <QtGlobal>

namespace murmelo {

// Transport codes of audio devices: four characters read as one big-endian
// 32-bit number, the values diagnostics and settings have always used.
namespace AudioTransportType {
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
        | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}
inline constexpr quint32 bluetooth = fourCharCode("blue");
inline constexpr quint32 bluetoothLE = fourCharCode("blea");
inline constexpr quint32 builtIn = fourCharCode("bltn");
inline constexpr quint32 usb = fourCharCode("usb ");
inline constexpr quint32 aggregate = fourCharCode("grup");

constexpr bool isBluetooth(quint32 code)
{
    return code == bluetooth || code == bluetoothLE;
}
constexpr bool isBuiltIn(quint32 code)
{
    return code == builtIn;
}
} // namespace AudioTransportType

} // namespace murmelo
