#pragma once

#include <QString>

#include <optional>

namespace murmelo {

struct SettingsState;

// The settings baseline: an installation whose stored settings predate the current
// baseline gets its recording shortcuts put back to their defaults once, with a notice;
// an installation that completes onboarding for the first time adopts the baseline as it is.
class SettingsBaseline {
public:
    explicit SettingsBaseline(SettingsState &state);

    // Does nothing before onboarding is complete or when the current baseline was evaluated.
    void evaluate(bool hadStoredOnboardingFlag);
    // True when at least one of the five shortcut settings changed.
    bool resetShortcutsToBaseline();
    void dismissBanner();
    void setLastEvaluatedBaselineVersion(const std::optional<QString> &version);

private:
    SettingsState &m_state;
};

} // namespace murmelo
