#include "Settings/SettingsKeys.h"

#include <QHash>

namespace murmelo::SettingsKeys {

namespace {

struct KeyEntry {
    SettingsKey key;
    const char *caseName;
    const char *string;
};

constexpr KeyEntry entries[] = {
#define MURMELO_KEY_ENTRY(name, string) {SettingsKey::name, #name, string},
    MURMELO_SETTINGS_KEYS(MURMELO_KEY_ENTRY)
#undef MURMELO_KEY_ENTRY
};

static_assert(std::size(entries) == count);

const QString *rawStrings()
{
    static const auto strings = [] {
        std::array<QString, count> result;
        for (std::size_t i = 0; i < count; ++i)
            result[i] = QString::fromLatin1(entries[i].string);
        return result;
    }();
    return strings.data();
}

} // namespace

QString rawValue(SettingsKey key)
{
    return rawStrings()[std::size_t(key)];
}

std::optional<SettingsKey> fromRawValue(QStringView text)
{
    static const auto lookup = [] {
        QHash<QString, SettingsKey> result;
        for (const KeyEntry &entry : entries)
            result.insert(QString::fromLatin1(entry.string), entry.key);
        return result;
    }();
    const auto it = lookup.constFind(text.toString());
    if (it == lookup.constEnd())
        return std::nullopt;
    return *it;
}

const std::array<SettingsKey, count> &allCases()
{
    static const auto cases = [] {
        std::array<SettingsKey, count> result {};
        for (std::size_t i = 0; i < count; ++i)
            result[i] = entries[i].key;
        return result;
    }();
    return cases;
}

const char *caseName(SettingsKey key)
{
    return entries[std::size_t(key)].caseName;
}

} // namespace murmelo::SettingsKeys
