#pragma once

#include "Settings/SettingsTab.h"
#include "UI/MainWindow/MainTab.h"

#include <QObject>

namespace murmelo {

// The one navigation state of the main window; any screen that sends the user
// elsewhere sets it. Every assignment is announced, also one of the value already
// held, so that a view asked again (a second "open settings") reacts again; a
// writer that wants no needless refresh compares first.
class MainNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showingSettingsPopup READ showingSettingsPopup WRITE setShowingSettingsPopup NOTIFY
            showingSettingsPopupChanged)
    Q_PROPERTY(bool showingPermissionRecoveryPrompt READ showingPermissionRecoveryPrompt WRITE
            setShowingPermissionRecoveryPrompt NOTIFY showingPermissionRecoveryPromptChanged)
    Q_PROPERTY(bool showingReferralPopup READ showingReferralPopup WRITE setShowingReferralPopup NOTIFY
            showingReferralPopupChanged)
    Q_PROPERTY(
        bool showingAuthSheet READ showingAuthSheet WRITE setShowingAuthSheet NOTIFY showingAuthSheetChanged)
public:
    explicit MainNavigation(QObject *parent = nullptr);

    MainTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(MainTab tab);

    SettingsTab selectedSettingsTab() const { return m_selectedSettingsTab; }
    void setSelectedSettingsTab(SettingsTab tab);

    bool showingSettingsPopup() const { return m_showingSettingsPopup; }
    void setShowingSettingsPopup(bool showing);

    bool showingPermissionRecoveryPrompt() const { return m_showingPermissionRecoveryPrompt; }
    void setShowingPermissionRecoveryPrompt(bool showing);

    bool showingReferralPopup() const { return m_showingReferralPopup; }
    void setShowingReferralPopup(bool showing);

    bool showingAuthSheet() const { return m_showingAuthSheet; }
    void setShowingAuthSheet(bool showing);

    // Closes the settings popup and shows the Rewrite destination.
    void openRewrite();
    // Requests the settings popup on a tab; the rewrite settings live in the Rewrite
    // destination, so that tab opens it instead.
    void openSettings(SettingsTab tab);
    void presentPermissionRecoveryPrompt();

Q_SIGNALS:
    void selectedTabChanged();
    void selectedSettingsTabChanged();
    void showingSettingsPopupChanged();
    void showingPermissionRecoveryPromptChanged();
    void showingReferralPopupChanged();
    void showingAuthSheetChanged();

private:
    MainTab m_selectedTab = MainTab::history;
    SettingsTab m_selectedSettingsTab = SettingsTab::general;
    bool m_showingSettingsPopup = false;
    bool m_showingPermissionRecoveryPrompt = false;
    bool m_showingReferralPopup = false;
    bool m_showingAuthSheet = false;
};

} // namespace murmelo
