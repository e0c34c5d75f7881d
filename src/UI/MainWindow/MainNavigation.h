#pragma once

#include "Settings/SettingsTab.h"

#include <QObject>
#include <QProperty>

namespace murmelo {

// The one navigation state of the main window; any screen that sends the user
// elsewhere sets it.
class MainNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showingSettingsPopup READ showingSettingsPopup WRITE setShowingSettingsPopup NOTIFY
                   showingSettingsPopupChanged BINDABLE bindableShowingSettingsPopup)
public:
    explicit MainNavigation(QObject *parent = nullptr);

    SettingsTab selectedSettingsTab() const { return m_selectedSettingsTab; }
    void setSelectedSettingsTab(SettingsTab tab);

    bool showingSettingsPopup() const { return m_showingSettingsPopup; }
    void setShowingSettingsPopup(bool showing) { m_showingSettingsPopup = showing; }
    QBindable<bool> bindableShowingSettingsPopup() { return &m_showingSettingsPopup; }

Q_SIGNALS:
    void selectedSettingsTabChanged();
    void showingSettingsPopupChanged();

private:
    SettingsTab m_selectedSettingsTab = SettingsTab::general;
    Q_OBJECT_BINDABLE_PROPERTY(MainNavigation, bool, m_showingSettingsPopup, &MainNavigation::showingSettingsPopupChanged)
};

} // namespace murmelo
