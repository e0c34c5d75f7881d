#pragma once

#include "Settings/SettingsState.h"

namespace murmelo {

template <SettingId Id> using SettingType = typename SettingTraits<Id>::Type;

// Assigns a published setting: the object-level change signal, then delivery to the
// setting's subscribers (who still read the previous value), then the store, then the
// change observer with the previous value. Runs on every assignment, also of an equal
// value; an observer may assign again from inside (a nested assignment).
template <SettingId Id> void assignSetting(SettingsState &state, SettingType<Id> value)
{
    if (state.willChange)
        state.willChange(Id);
    auto &setting = state.field<Id>();
    setting.deliver(value);
    const SettingType<Id> previous = setting.exchange(std::move(value));
    setting.observe(previous);
}

// The change observer every stored setting has unless its group gives it another:
// write the value with its typed write when it changed (or as its codec says).
template <SettingId Id> void persistIfDue(SettingsState &state, const SettingType<Id> &previous)
{
    using Codec = typename SettingTraits<Id>::Codec;
    if constexpr (Codec::stored && Codec::when != WriteWhen::never) {
        const auto &current = state.field<Id>().value();
        if constexpr (Codec::when == WriteWhen::changedOutsideLoad) {
            if (state.isLoadingSettings)
                return;
        }
        if constexpr (Codec::when != WriteWhen::always) {
            if (current == previous)
                return;
        }
        Codec::persist(state, current);
    }
}

// How the load writes a value back.
enum class WriteBack {
    kept, // never
    whenMissing, // the fallback, when the key was missing
    whenNotCanonical, // whenever the stored form differs (a missing key counts)
    whenStoredNotCanonical, // ... but a missing key stays missing
};

// Loads one setting through its codec: the stored value when it can be read, else
// the fallback; writes back as told; assigns the result.
template <SettingId Id>
SettingType<Id> loadSetting(SettingsState &state, WriteBack writeBack, const SettingType<Id> &fallback)
{
    using Codec = typename SettingTraits<Id>::Codec;
    const Loaded<SettingType<Id>> loaded = Codec::load(state);
    const SettingType<Id> value = loaded.value ? *loaded.value : fallback;
    const bool write = (writeBack == WriteBack::whenMissing && !loaded.present)
        || (writeBack == WriteBack::whenNotCanonical && !loaded.canonical)
        || (writeBack == WriteBack::whenStoredNotCanonical && loaded.present && !loaded.canonical);
    if (write)
        Codec::persist(state, value);
    assignSetting<Id>(state, value);
    return value;
}

template <SettingId Id> SettingType<Id> loadSetting(SettingsState &state, WriteBack writeBack)
{
    return loadSetting<Id>(state, writeBack, SettingTraits<Id>::initial());
}

} // namespace murmelo
