#pragma once

#include <QString>

#include <optional>

namespace murmelo {

struct SettingsState;

// The one-time settings migrations, each run once per settings suite through the
// migration manager and recorded by its fixed id.
class OneTimeSettingsMigrations {
public:
    static constexpr char staleLocalModelAliasCleanup[] = "2026-06-llm-stale-local-model-alias-cleanup";
    static constexpr char perModelOverrides[] = "2025-12-llm-per-model-overrides";
    static constexpr char promptResetForInlineFix[] = "2025-12-llm-prompt-reset-for-inline-fix";

    enum class Before { preLoadOnly, all };

    explicit OneTimeSettingsMigrations(SettingsState &state);

    // The alias clean-up (on the stored values, before the load); with `all` also the
    // migrations of the loaded values.
    void run(Before which);

    // Dotted lists of integers compared element by element; a piece that is not an
    // integer counts as 0, a missing one as 0. Negative: older; 0: same; positive: newer.
    static int compareVersions(const QString &first, const QString &second);
    // From "1.4" up to but not including "1.4.2".
    static bool isInlineFixAffectedVersion(const std::optional<QString> &version);
    static bool looksLikeLegacyPrompt(const QString &prompt);

private:
    void cleanUpStaleLocalModelAliases();
    void migrateGlobalOverridesToPerModel();
    void resetLegacyPromptForInlineFix();

    SettingsState &m_state;
};

} // namespace murmelo
