#include "Settings/LocalRewriteModelSettings.h"

#include "Settings/LocalLLMModelIDs.h"
#include "Settings/SettingsGroupSupport.h"

#include <cmath>

namespace murmelo {

namespace {

template <typename T> std::optional<T> clampedOverride(const std::optional<T> &value, T lower, T upper)
{
    if (!value)
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(*value))
            return lower;
    }
    return std::max(lower, std::min(*value, upper));
}

// Every assignment writes the override again; an out-of-range value is first replaced
// by its clamped value, which then is the one written.
template <SettingId Id, typename T> void installRangeObserver(SettingsState &state, T lower, T upper)
{
    state.field<Id>().setObserver([&state, lower, upper](const std::optional<T> &) {
        const std::optional<T> current = state.field<Id>().value();
        const std::optional<T> normal = clampedOverride(current, lower, upper);
        if (normal != current) {
            assignSetting<Id>(state, normal);
            return;
        }
        SettingTraits<Id>::Codec::persist(state, current);
    });
}

StringSet toSet(const QStringList &list)
{
    return StringSet(list.begin(), list.end());
}

} // namespace

LocalRewriteModelSettings::LocalRewriteModelSettings(SettingsState &state)
    : m_state(state)
{
    installRangeObserver<SettingId::llmMaxTokensOverride, qint64>(state, 1, 4096);
    installRangeObserver<SettingId::llmTemperatureOverride, double>(state, 0.0, 2.0);
    installRangeObserver<SettingId::llmTopPOverride, double>(state, 0.01, 1.0);
    installRangeObserver<SettingId::llmMinPOverride, double>(state, 0.0, 1.0);
    installRangeObserver<SettingId::llmRepetitionPenaltyOverride, double>(state, 1.0, 5.0);
    installRangeObserver<SettingId::llmMaxInputChars, qint64>(state, 1, 100000);
    state.llmKVBits.setObserver([&state](const OptionalInt &) {
        const OptionalInt current = state.llmKVBits.value();
        const OptionalInt normal = (current == 4 || current == 8) ? current : std::nullopt;
        if (normal != current) {
            assignSetting<SettingId::llmKVBits>(state, normal);
            return;
        }
        state.persistence.persistOptionalInt(current, SettingsKey::llmKVBits);
    });
    state.llmModels.setObserver([&state](const QStringList &previous) {
        const QStringList current = state.llmModels.value();
        const QStringList normal = LocalLLMModelIDs::sanitizedModels(current);
        if (normal != current) {
            assignSetting<SettingId::llmModels>(state, normal);
            return;
        }
        persistIfDue<SettingId::llmModels>(state, previous);
    });
    state.installedLLMModelIDs.setObserver([&state](const StringSet &previous) {
        const StringSet &current = state.installedLLMModelIDs.value();
        if (current == previous)
            return;
        state.persistence.persistStringArray(
            LocalLLMModelIDs::sanitizedInstalled(QStringList(current.begin(), current.end())),
            SettingsKey::llmInstalledModelIDs);
    });
}

void LocalRewriteModelSettings::loadInstalledModelIDs()
{
    const auto stored = m_state.persistence.loadStringArray(SettingsKey::llmInstalledModelIDs);
    if (!stored) {
        assignSetting<SettingId::installedLLMModelIDs>(m_state, StringSet());
        return;
    }
    const QStringList cleaned = LocalLLMModelIDs::sanitizedInstalled(*stored);
    // Assigned first so the observer's write does not repeat the write-back below.
    assignSetting<SettingId::installedLLMModelIDs>(m_state, toSet(cleaned));
    if (m_state.persistence.loadStringArray(SettingsKey::llmInstalledModelIDs) != cleaned)
        m_state.persistence.persistStringArray(cleaned, SettingsKey::llmInstalledModelIDs);
}

void LocalRewriteModelSettings::reconcileWithCatalog()
{
    SettingsState &s = m_state;
    QStringList models;
    for (const QString &id : s.llmModels.value()) {
        if (LocalLLMModelIDs::isSupported(id))
            models.append(id);
    }
    if (models != s.llmModels.value()) {
        assignSetting<SettingId::llmModels>(s, models);
        // What memory holds after the observer, which may put the defaults back.
        s.persistence.persistStringArray(s.llmModels.value(), SettingsKey::llmModels);
    }

    StringSet installed;
    for (const QString &id : s.installedLLMModelIDs.value()) {
        if (LocalLLMModelIDs::isSupported(id))
            installed.insert(id);
    }
    if (installed != s.installedLLMModelIDs.value()) {
        assignSetting<SettingId::installedLLMModelIDs>(s, installed);
        s.persistence.persistStringArray(
            LocalLLMModelIDs::sanitizedInstalled(QStringList(installed.begin(), installed.end())),
            SettingsKey::llmInstalledModelIDs);
    }

    const QString active = LocalLLMModelIDs::canonical(s.activeLLMModelID.value());
    if (!active.isEmpty() && !LocalLLMModelIDs::isSupported(active)) {
        const QStringList offered = s.llmModels.value();
        assignSetting<SettingId::activeLLMModelID>(s, offered.isEmpty() ? QString() : offered.first());
    }

    const OptionalText last = s.llmLastModelID.value();
    if (last && !LocalLLMModelIDs::isSupported(*last)) {
        assignSetting<SettingId::llmLastModelID>(s, std::nullopt);
        s.persistence.remove(SettingsKey::llmLastModelID);
    }
}

void LocalRewriteModelSettings::registerLocalLLMModel(const QString &id)
{
    const QString canonicalID = LocalLLMModelIDs::canonical(id);
    if (canonicalID.isEmpty())
        return;
    for (const QString &offered : m_state.llmModels.value()) {
        if (LocalLLMModelIDs::equalIgnoringCase(offered, canonicalID))
            return;
    }
    assignSetting<SettingId::llmModels>(m_state, m_state.llmModels.value() + QStringList {canonicalID});
    if (m_state.activeLLMModelID.value().isEmpty())
        assignSetting<SettingId::activeLLMModelID>(m_state, canonicalID);
}

LLMModelOverrides LocalRewriteModelSettings::modelOverrides(const QString &id) const
{
    return m_state.llmPerModelOverrides.value().value(LocalLLMModelIDs::canonical(id));
}

} // namespace murmelo
