#include "Settings/RetiredSettingsKeys.h"

#include "Settings/SettingsState.h"

namespace murmelo::RetiredSettingsKeys {

QStringList keys()
{
    return {
        QStringLiteral("Murmelo_Pause_Media_During_Recording"),
        QStringLiteral("Murmelo_Hold_Hotkey"),
        QStringLiteral("Murmelo_Toggle_Hotkey"),
        QStringLiteral("Murmelo_Toggle_Hotkey_DoubleTap"),
        QStringLiteral("Murmelo_Was_CTA_Shown"),
    };
}

void reportAndRemoveIfPresent(SettingsState &state)
{
    const SettingsStore &store = state.persistence.store();
    QStringList present;
    for (const QString &key : keys()) {
        if (store.object(key).has_value())
            present.append(key);
    }
    if (present.isEmpty())
        return;
    SettingsFailure failure;
    failure.code = QStringLiteral("retired_legacy_settings_detected");
    failure.message = QStringLiteral("Retired legacy settings keys are still present in persisted storage.");
    failure.operation = QStringLiteral("load_all_settings");
    failure.severity = TrackedError::Severity::warning;
    failure.retryable = false;
    failure.properties.insert(QStringLiteral("legacy_key_count"), qint64(present.size()));
    failure.function = "reportRetiredLegacySettingsIfPresent()";
    state.persistence.reportSettingsFailure(failure);
    for (const QString &key : present)
        store.remove(key);
}

} // namespace murmelo::RetiredSettingsKeys
