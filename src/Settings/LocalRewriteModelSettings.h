#pragma once

#include "Settings/LLMModelOverrides.h"

#include <QString>

namespace murmelo {

struct SettingsState;

// The rules of the local rewrite model settings: the tuning overrides kept in their
// ranges, the offered and installed model lists in canonical form, the registration of
// a model and the reconciliation with the model catalogue at load.
class LocalRewriteModelSettings {
public:
    // Installs the change observers of the group.
    explicit LocalRewriteModelSettings(SettingsState &state);

    // The installed ids of the start-up load: the stored list cleaned, written back when
    // the cleaning changed it.
    void loadInstalledModelIDs();
    // Drops what the model catalogue does not offer from the model choices.
    void reconcileWithCatalog();
    // Offers a newly installed or chosen model and makes it active when none is.
    void registerLocalLLMModel(const QString &id);
    LLMModelOverrides modelOverrides(const QString &id) const;

private:
    SettingsState &m_state;
};

} // namespace murmelo
