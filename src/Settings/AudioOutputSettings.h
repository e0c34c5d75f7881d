#pragma once

#include <QString>

#include <optional>

namespace murmelo {

struct SettingsState;

// The rules of the audio, recording, output and text-processing settings: the clamps
// of the route-change wait, the hourly rate and the typing speed, and the analytics and
// metrics their changes send. Plain settings keep the write-when-changed observer.
class AudioOutputSettings {
public:
    static constexpr qint64 minimumRouteChangeDebounceMs = 50;
    static constexpr qint64 maximumRouteChangeDebounceMs = 2000;
    static constexpr double minimumRate = 1.0;

    // Installs the change observers of the group.
    explicit AudioOutputSettings(SettingsState &state);

private:
    void selectedInputDeviceChanged(const std::optional<QString> &previous);
    void routeChangeDebounceChanged(qint64 previous);
    void systemAudioBehaviorChanged(bool changed);
    void wordReplacementsChanged(bool previousWasEmpty, bool changed);

    SettingsState &m_state;
};

} // namespace murmelo
