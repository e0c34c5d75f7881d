#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

namespace murmelo {

// Stored string forms of closed sets. Each enumeration specialises EnumStrings
// with one table of {value, raw} entries in declaration order and, optionally,
// an `aliases` table of raw values written by earlier versions:
//
//   template <> struct EnumStrings<LogLevel> {
//       static constexpr std::array entries{EnumEntry{LogLevel::debug, "debug"}, ...};
//   };
template <typename E> struct EnumEntry {
    E value;
    std::string_view raw;
};

// Clang 14 does not deduce aggregate template arguments (P1816) yet.
template <typename E> EnumEntry(E, std::string_view) -> EnumEntry<E>;

template <typename E> struct EnumStrings;

template <typename E>
concept HasEnumAliases = requires
{
    EnumStrings<E>::aliases;
};

template <typename E> QString enumToString(E value)
{
    for (const auto &entry : EnumStrings<E>::entries) {
        if (entry.value == value)
            return QString::fromUtf8(entry.raw.data(), qsizetype(entry.raw.size()));
    }
    return {};
}

namespace detail {
inline bool rawEquals(std::string_view raw, QStringView text)
{
    return QString::fromUtf8(raw.data(), qsizetype(raw.size())) == text;
}
} // namespace detail

// Exact, case-sensitive match of the current raw values, then of the aliases.
template <typename E> std::optional<E> enumFromString(QStringView text)
{
    for (const auto &entry : EnumStrings<E>::entries) {
        if (detail::rawEquals(entry.raw, text))
            return entry.value;
    }
    if constexpr (HasEnumAliases<E>) {
        for (const auto &alias : EnumStrings<E>::aliases) {
            if (detail::rawEquals(alias.raw, text))
                return alias.value;
        }
    }
    return std::nullopt;
}

template <typename E> QStringList enumAllStrings()
{
    QStringList result;
    for (const auto &entry : EnumStrings<E>::entries)
        result.append(QString::fromUtf8(entry.raw.data(), qsizetype(entry.raw.size())));
    return result;
}

template <typename E> constexpr auto enumAllValues()
{
    constexpr auto &entries = EnumStrings<E>::entries;
    std::array<E, entries.size()> values {};
    for (std::size_t i = 0; i < entries.size(); ++i)
        values[i] = entries[i].value;
    return values;
}

} // namespace murmelo
