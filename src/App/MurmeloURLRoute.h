#pragma once

#include "Support/EnumStrings.h"

#include <QUrl>

#include <optional>

namespace murmelo {

// The places a murmelo:// link opens.
enum class MurmeloURLRoute { home, dictionary, account, settings, stats };

template <> struct EnumStrings<MurmeloURLRoute> {
    static constexpr std::array entries {
        EnumEntry {MurmeloURLRoute::home, "home"},
        EnumEntry {MurmeloURLRoute::dictionary, "dictionary"},
        EnumEntry {MurmeloURLRoute::account, "account"},
        EnumEntry {MurmeloURLRoute::settings, "settings"},
        EnumEntry {MurmeloURLRoute::stats, "stats"},
    };
};

namespace MurmeloURLRoutes {

inline const QString scheme = QStringLiteral("murmelo");

// The route a link names: scheme and host compared lower-cased, everything after the
// host ignored; none for another scheme, a missing or empty host, or an unknown one.
std::optional<MurmeloURLRoute> fromURL(const QUrl &url);

} // namespace MurmeloURLRoutes

} // namespace murmelo
