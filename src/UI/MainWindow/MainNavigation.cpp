#include "UI/MainWindow/MainNavigation.h"

namespace murmelo {

MainNavigation::MainNavigation(QObject *parent) : QObject(parent) {}

void MainNavigation::setSelectedSettingsTab(SettingsTab tab)
{
    if (tab == m_selectedSettingsTab)
        return;
    m_selectedSettingsTab = tab;
    Q_EMIT selectedSettingsTabChanged();
}

} // namespace murmelo
