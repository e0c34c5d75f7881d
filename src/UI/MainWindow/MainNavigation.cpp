#include "UI/MainWindow/MainNavigation.h"

namespace murmelo {

MainNavigation::MainNavigation(QObject *parent)
    : QObject(parent)
{
}

void MainNavigation::setSelectedTab(MainTab tab)
{
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void MainNavigation::setSelectedSettingsTab(SettingsTab tab)
{
    m_selectedSettingsTab = tab;
    Q_EMIT selectedSettingsTabChanged();
}

void MainNavigation::setShowingSettingsPopup(bool showing)
{
    m_showingSettingsPopup = showing;
    Q_EMIT showingSettingsPopupChanged();
}

void MainNavigation::setShowingPermissionRecoveryPrompt(bool showing)
{
    m_showingPermissionRecoveryPrompt = showing;
    Q_EMIT showingPermissionRecoveryPromptChanged();
}

void MainNavigation::setShowingReferralPopup(bool showing)
{
    m_showingReferralPopup = showing;
    Q_EMIT showingReferralPopupChanged();
}

void MainNavigation::setShowingAuthSheet(bool showing)
{
    m_showingAuthSheet = showing;
    Q_EMIT showingAuthSheetChanged();
}

void MainNavigation::openRewrite()
{
    setShowingSettingsPopup(false);
    setSelectedTab(MainTab::rules);
}

void MainNavigation::openSettings(SettingsTab tab)
{
    if (tab == SettingsTab::rewrite) {
        openRewrite();
        return;
    }
    setSelectedSettingsTab(tab);
    setShowingSettingsPopup(true);
}

void MainNavigation::presentPermissionRecoveryPrompt()
{
    setShowingSettingsPopup(false);
    setShowingPermissionRecoveryPrompt(true);
}

} // namespace murmelo
