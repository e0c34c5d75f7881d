#include "Settings/MigrationManager.h"

#include <algorithm>

namespace murmelo {

MigrationManager::MigrationManager(SettingsStore store)
    : m_store(std::move(store))
{
    if (const auto stored = m_store.stringArray(QLatin1String(storageKey)))
        m_applied = QSet<QString>(stored->begin(), stored->end());
}

void MigrationManager::runOnce(const QString &identifier, const std::function<void()> &migration)
{
    if (m_applied.contains(identifier))
        return;
    if (migration)
        migration();
    m_applied.insert(identifier);
    QStringList list(m_applied.begin(), m_applied.end());
    std::sort(list.begin(), list.end());
    m_store.set(QLatin1String(storageKey), UserDefaults::Value(list));
}

std::optional<QString> MigrationManager::storedBaselineVersion() const
{
    return m_store.string(QLatin1String(baselineKey));
}

void MigrationManager::setBaselineVersion(const QString &version)
{
    m_store.set(QLatin1String(baselineKey), UserDefaults::Value(version.trimmed()));
}

} // namespace murmelo
