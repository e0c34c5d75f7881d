#include "Settings/AudioOutputSettings.h"

#include "Settings/SettingsGroupSupport.h"
#include "Support/Logger.h"

#include <cmath>

namespace murmelo {

namespace {

using namespace SettingsGroupSupport;

// A number in its plain decimal form, always with a fraction ("1.0", "0.5").
QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan")
                                 : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The rates are at least 1.0. A value that is not a number takes the setting's default
// (as the load does with an unusable stored rate), so it is assigned once and never again.
template <SettingId Id> void clampRate(SettingsState &state, double previous, const char *name)
{
    const double value = state.field<Id>().value();
    if (value == previous)
        return;
    const double clamped = std::isnan(value) ? SettingTraits<Id>::initial()
                                             : std::max(value, AudioOutputSettings::minimumRate);
    if (clamped == value) {
        persistIfDue<Id>(state, previous);
        return;
    }
    Logger::debug(QStringLiteral("Sanitizing %1 from %2 to %3")
                      .arg(QLatin1String(name), plainNumber(value), plainNumber(clamped)),
        LogCategory::settings);
    assignSetting<Id>(state, clamped);
}

} // namespace

AudioOutputSettings::AudioOutputSettings(SettingsState &state)
    : m_state(state)
{
    state.selectedInputDeviceUID.setObserver(
        [this](const std::optional<QString> &previous) { selectedInputDeviceChanged(previous); });
    state.audioRouteChangeDebounceMs.setObserver(
        [this](qint64 previous) { routeChangeDebounceChanged(previous); });
    observeAndPersist<SettingId::systemAudioDuringRecordingBehavior>(
        state, [this](const auto &, bool changed) { systemAudioBehaviorChanged(changed); });
    state.hourlyRate.setObserver(
        [this](double previous) { clampRate<SettingId::hourlyRate>(m_state, previous, "hourlyRate"); });
    state.typingSpeedWPM.setObserver([this](double previous) {
        clampRate<SettingId::typingSpeedWPM>(m_state, previous, "typingSpeedWPM");
    });
    observeAndPersist<SettingId::wordReplacements>(
        state, [this](const WordReplacementRules &previous, bool changed) {
            wordReplacementsChanged(previous.isEmpty(), changed);
        });
}

void AudioOutputSettings::selectedInputDeviceChanged(const std::optional<QString> &previous)
{
    const std::optional<QString> current = m_state.selectedInputDeviceUID.value();
    if (current == previous)
        return;
    persistIfDue<SettingId::selectedInputDeviceUID>(m_state, previous);
    if (!m_state.analyticsReady || !m_state.telemetry)
        return;
    const QString category
        = m_state.inputDeviceCategory ? m_state.inputDeviceCategory(current) : QStringLiteral("unknown");
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("device_type"), analyticsText(category));
    properties.insert(QStringLiteral("is_system_default"), !current.has_value());
    trackEvent(m_state, QStringLiteral("audio_input_changed"), properties);
}

void AudioOutputSettings::routeChangeDebounceChanged(qint64 previous)
{
    const qint64 value = m_state.audioRouteChangeDebounceMs.value();
    const qint64 clamped = std::clamp(value, minimumRouteChangeDebounceMs, maximumRouteChangeDebounceMs);
    if (clamped != value) {
        assignSetting<SettingId::audioRouteChangeDebounceMs>(m_state, clamped);
        return;
    }
    persistIfDue<SettingId::audioRouteChangeDebounceMs>(m_state, previous);
}

void AudioOutputSettings::systemAudioBehaviorChanged(bool changed)
{
    if (!changed)
        return;
    AnalyticsProperties properties;
    properties.insert(QStringLiteral("behavior"),
        analyticsText(enumToString(m_state.systemAudioDuringRecordingBehavior.value())));
    trackEvent(m_state, QStringLiteral("settings_system_audio_adjustment_changed"), properties);
}

void AudioOutputSettings::wordReplacementsChanged(bool previousWasEmpty, bool changed)
{
    if (changed && previousWasEmpty && !m_state.wordReplacements.value().isEmpty())
        trackMetric(m_state, QStringLiteral("word_replacement_active"), QString());
}

} // namespace murmelo
