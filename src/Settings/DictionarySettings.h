#pragma once

namespace murmelo {

struct SettingsState;

// The rules of the dictionary settings: the stored lines always in canonical form (every
// entry kept, also beyond the vocabulary limit) and the switch that follows the list.
class DictionarySettings {
public:
    // Installs the change observer of the dictionary lines.
    explicit DictionarySettings(SettingsState &state);

    // The lines and the two switches of the start-up load, in order.
    void load();

private:
    SettingsState &m_state;
};

} // namespace murmelo
