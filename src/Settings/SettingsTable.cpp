#include "Settings/SettingsTable.h"

namespace murmelo::SettingIds {

const char *name(SettingId id)
{
    switch (id) {
#define MURMELO_SETTING_NAME_CASE(name, Name, Type, initial, Codec)                                          \
    case SettingId::name:                                                                                    \
        return #name;
        MURMELO_SETTINGS(MURMELO_SETTING_NAME_CASE)
#undef MURMELO_SETTING_NAME_CASE
    }
    return "";
}

std::vector<SettingsKey> storageKeys(SettingId id)
{
    switch (id) {
#define MURMELO_SETTING_KEYS_CASE(name, Name, Type, initial, CodecArg)                                       \
    case SettingId::name:                                                                                    \
        return SettingTraits<SettingId::name>::Codec::keys();
        MURMELO_SETTINGS(MURMELO_SETTING_KEYS_CASE)
#undef MURMELO_SETTING_KEYS_CASE
    }
    return {};
}

bool isStored(SettingId id)
{
    return !storageKeys(id).empty();
}

} // namespace murmelo::SettingIds
