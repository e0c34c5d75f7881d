#pragma once

#include "Settings/SettingsPersistence.h"
#include "Settings/SettingsValueTypes.h"

#include <vector>

namespace murmelo {

struct SettingsState;

// How each setting reaches the store. A codec names the key(s) a setting keeps, the
// typed write its change observer uses, when that observer writes, and how the load
// reads the stored value back. Codecs of scalar values are templates over their key;
// the codecs of JSON-coded values are implemented with their save and load routines
// (SettingsCodedValues.cpp).

const SettingsPersistence &settingsPersistence(const SettingsState &state);

enum class WriteWhen {
    changed, // the new value differs from the previous one
    changedOutsideLoad, // ... and no load is running
    always, // on every assignment, equal or not
    never, // the setting's own observer decides
};

enum class Verify { yes, no };

// What the load found under a setting's key(s): whether anything was stored, the
// value when it could be read, and whether the stored form is already the canonical
// form of that value.
template <typename T> struct Loaded {
    bool present = false;
    std::optional<T> value;
    bool canonical = false;
};

namespace detail {
template <typename T>
Loaded<T> loadedFrom(const SettingsPersistence &persistence, SettingsKey key, std::optional<T> value,
    const std::optional<UserDefaults::Value> &canonicalForm)
{
    const auto stored = persistence.store().object(SettingsPersistence::keyString(key));
    Loaded<T> loaded;
    loaded.present = stored.has_value();
    loaded.value = loaded.present ? std::move(value) : std::nullopt;
    loaded.canonical = loaded.present && loaded.value && stored == canonicalForm;
    return loaded;
}
// A value read as optional whose stored form is the value itself.
template <typename T, typename Stored>
Loaded<T> loadedAsStored(
    const SettingsPersistence &persistence, SettingsKey key, const std::optional<Stored> &value)
{
    return loadedFrom<T>(
        persistence, key, value, value ? std::optional<UserDefaults::Value>(*value) : std::nullopt);
}
} // namespace detail

struct RuntimeValue {
    static constexpr bool stored = false;
    static constexpr WriteWhen when = WriteWhen::never;
    static std::vector<SettingsKey> keys() { return {}; }
};

namespace detail {
// How a plain stored value of each scalar type is written and read.
template <typename T> struct ScalarStorage;
template <> struct ScalarStorage<bool> {
    static constexpr auto persist = &SettingsPersistence::persistBool;
    static constexpr auto load = &SettingsPersistence::loadBool;
};
template <> struct ScalarStorage<qint64> {
    static constexpr auto persist = &SettingsPersistence::persistInt;
    static constexpr auto load = &SettingsPersistence::loadInt;
};
template <> struct ScalarStorage<double> {
    static constexpr auto persist = &SettingsPersistence::persistDouble;
    static constexpr auto load = &SettingsPersistence::loadDouble;
};
} // namespace detail

// A bool, integer or double stored under one key; a missing key loads as zero/false.
template <SettingsKey K, typename T, WriteWhen W = WriteWhen::changed> struct ScalarValue {
    using Type = T;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = W;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, T value)
    {
        (settingsPersistence(state).*detail::ScalarStorage<T>::persist)(value, K);
    }
    static Loaded<T> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const T value = (p.*detail::ScalarStorage<T>::load)(K, T {});
        return detail::loadedFrom<T>(p, K, value, UserDefaults::Value(value));
    }
};

template <SettingsKey K, WriteWhen W = WriteWhen::changed> using BoolValue = ScalarValue<K, bool, W>;
template <SettingsKey K> using IntValue = ScalarValue<K, qint64>;
template <SettingsKey K> using DoubleValue = ScalarValue<K, double>;

template <SettingsKey K> struct TextValue {
    using Type = QString;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = WriteWhen::changed;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, const QString &value)
    {
        settingsPersistence(state).persistString(value, K);
    }
    static Loaded<QString> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto value = p.loadString(K);
        return detail::loadedAsStored<QString>(p, K, value);
    }
};

// Absent removes the key. Verify::no for the few texts written without a read-back.
template <SettingsKey K, Verify V = Verify::yes, WriteWhen W = WriteWhen::changed> struct OptionalTextValue {
    using Type = OptionalText;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = W;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, const OptionalText &value)
    {
        if constexpr (V == Verify::yes)
            settingsPersistence(state).persistString(value, K);
        else
            settingsPersistence(state).persistOptionalString(value, K);
    }
    static Loaded<OptionalText> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto value = p.loadString(K);
        return detail::loadedAsStored<OptionalText>(p, K, value);
    }
};

template <SettingsKey K> struct TextListValue {
    using Type = QStringList;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = WriteWhen::changed;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, const QStringList &value)
    {
        settingsPersistence(state).persistStringArray(value, K);
    }
    static Loaded<QStringList> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto value = p.loadStringArray(K);
        return detail::loadedAsStored<QStringList>(p, K, value);
    }
};

// Stored as the list of its elements in sorted order.
template <SettingsKey K> struct TextSetValue {
    using Type = StringSet;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = WriteWhen::changed;
    static std::vector<SettingsKey> keys() { return {K}; }
    static QStringList toList(const StringSet &value) { return QStringList(value.begin(), value.end()); }
    static void persist(SettingsState &state, const StringSet &value)
    {
        settingsPersistence(state).persistStringArray(toList(value), K);
    }
    static Loaded<StringSet> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto list = p.loadStringArray(K);
        std::optional<StringSet> value;
        if (list)
            value = StringSet(list->begin(), list->end());
        return detail::loadedFrom<StringSet>(
            p, K, value, value ? std::optional<UserDefaults::Value>(toList(*value)) : std::nullopt);
    }
};

// Stored as the raw value text; read with the enumeration's aliases.
template <SettingsKey K, typename E, WriteWhen W = WriteWhen::changed> struct EnumValue {
    using Type = E;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = W;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, E value)
    {
        settingsPersistence(state).persistString(enumToString(value), K);
    }
    static Loaded<E> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto text = p.loadString(K);
        const std::optional<E> value = text ? enumFromString<E>(*text) : std::nullopt;
        return detail::loadedFrom<E>(
            p, K, value, value ? std::optional<UserDefaults::Value>(enumToString(*value)) : std::nullopt);
    }
};

// A list of enumeration values, stored as their raw values; unknown texts and
// repeats are dropped when read.
template <SettingsKey K, typename E> struct EnumListValue {
    using Type = QList<E>;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = WriteWhen::changed;
    static std::vector<SettingsKey> keys() { return {K}; }
    static QStringList toList(const QList<E> &value)
    {
        QStringList list;
        for (const E element : value)
            list.append(enumToString(element));
        return list;
    }
    static void persist(SettingsState &state, const QList<E> &value)
    {
        settingsPersistence(state).persistStringArray(toList(value), K);
    }
    static Loaded<QList<E>> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto list = p.loadStringArray(K);
        std::optional<QList<E>> value;
        if (list) {
            QList<E> parsed;
            for (const QString &text : *list) {
                const auto element = enumFromString<E>(text);
                if (element && !parsed.contains(*element))
                    parsed.append(*element);
            }
            value = parsed;
        }
        return detail::loadedFrom<QList<E>>(
            p, K, value, value ? std::optional<UserDefaults::Value>(toList(*value)) : std::nullopt);
    }
};

template <SettingsKey K, WriteWhen W = WriteWhen::changed> struct OptionalIntValue {
    using Type = OptionalInt;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = W;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, const OptionalInt &value)
    {
        settingsPersistence(state).persistOptionalInt(value, K);
    }
    static Loaded<OptionalInt> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto value = p.loadOptionalInt(K);
        return detail::loadedAsStored<OptionalInt>(p, K, value);
    }
};

template <SettingsKey K, WriteWhen W = WriteWhen::changed> struct OptionalDoubleValue {
    using Type = OptionalDouble;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = W;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, const OptionalDouble &value)
    {
        settingsPersistence(state).persistOptionalDouble(value, K);
    }
    static Loaded<OptionalDouble> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto value = p.loadOptionalDouble(K);
        return detail::loadedAsStored<OptionalDouble>(p, K, value);
    }
};

// Seconds since 1970 as a Double; a stored value of 0 or below reads as none.
template <SettingsKey K> struct OptionalDateValue {
    using Type = OptionalDate;
    static constexpr bool stored = true;
    static constexpr WriteWhen when = WriteWhen::changed;
    static std::vector<SettingsKey> keys() { return {K}; }
    static void persist(SettingsState &state, const OptionalDate &value)
    {
        settingsPersistence(state).persistOptionalDate(value, K);
    }
    static Loaded<OptionalDate> load(SettingsState &state)
    {
        const auto &p = settingsPersistence(state);
        const auto value = p.loadOptionalDate(K);
        const auto canonical = value
            ? std::optional<UserDefaults::Value>(double(value->toMSecsSinceEpoch()) / 1000.0)
            : std::nullopt;
        return detail::loadedFrom<OptionalDate>(p, K, value, canonical);
    }
};

// The codecs of the JSON-coded and otherwise special settings. A load reads the
// stored value, and for a JSON value that no longer decodes keeps the raw value
// under a backup key, removes the key, reports the failure and publishes the
// setting's notice; it then gives no value.
#define MURMELO_DECLARE_SPECIAL_CODEC(Codec, ValueType, WriteCondition)                                      \
    struct Codec {                                                                                           \
        using Type = ValueType;                                                                              \
        static constexpr bool stored = true;                                                                 \
        static constexpr WriteWhen when = WriteCondition;                                                    \
        static std::vector<SettingsKey> keys();                                                              \
        static void persist(SettingsState &state, const Type &value);                                        \
        static Loaded<Type> load(SettingsState &state);                                                      \
    };

MURMELO_DECLARE_SPECIAL_CODEC(WordReplacementsValue, WordReplacementRules, WriteWhen::changed)
MURMELO_DECLARE_SPECIAL_CODEC(MouseShortcutValue, OptionalMouseShortcut, WriteWhen::changed)
MURMELO_DECLARE_SPECIAL_CODEC(ToggleHotkeyValue, Hotkey, WriteWhen::never)
MURMELO_DECLARE_SPECIAL_CODEC(RecordingHotkeyValue, Hotkey, WriteWhen::never)
MURMELO_DECLARE_SPECIAL_CODEC(UserTemplatesValue, LLMTemplateDefinitions, WriteWhen::changed)
MURMELO_DECLARE_SPECIAL_CODEC(SystemTemplateOverridesValue, SystemTemplateOverrides, WriteWhen::changed)
MURMELO_DECLARE_SPECIAL_CODEC(RemoteTemplateBaselinesValue, RemoteTemplateBaselines, WriteWhen::changed)
MURMELO_DECLARE_SPECIAL_CODEC(AppRulesValue, LLMPostProcessingRules, WriteWhen::changedOutsideLoad)
MURMELO_DECLARE_SPECIAL_CODEC(PerModelOverridesValue, LLMPerModelOverrides, WriteWhen::changed)
MURMELO_DECLARE_SPECIAL_CODEC(GlobalTemplateIdValue, OptionalUuid, WriteWhen::changed)
MURMELO_DECLARE_SPECIAL_CODEC(OverlayOffsetValue, QSizeF, WriteWhen::changed)
// The banner decision is written, inverted, by the baseline evaluation, never by
// an assignment, and is not restored by the load.
MURMELO_DECLARE_SPECIAL_CODEC(BaselineBannerValue, bool, WriteWhen::never)

#undef MURMELO_DECLARE_SPECIAL_CODEC

} // namespace murmelo
