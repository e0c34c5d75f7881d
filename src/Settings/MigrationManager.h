#pragma once

#include "Settings/SettingsStore.h"

#include <QSet>

#include <functional>

namespace murmelo {

// The record of one-time settings migrations already applied, and the settings
// baseline version last applied, kept in the settings suite.
class MigrationManager {
public:
    static constexpr char storageKey[] = "Murmelo_Applied_Migrations";
    static constexpr char baselineKey[] = "Murmelo_Settings_Baseline_Version";

    // Reads the applied identifiers; a value that is not a list of text counts as none.
    explicit MigrationManager(SettingsStore store);

    // Runs the migration unless its identifier was applied before, then records it.
    // A migration that never returns runs again at the next launch.
    void runOnce(const QString &identifier, const std::function<void()> &migration);
    const QSet<QString> &appliedIdentifiers() const { return m_applied; }

    std::optional<QString> storedBaselineVersion() const;
    // Stored trimmed of white space and line breaks.
    void setBaselineVersion(const QString &version);

private:
    SettingsStore m_store;
    QSet<QString> m_applied;
};

} // namespace murmelo
