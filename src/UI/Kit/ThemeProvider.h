#pragma once

#include "Platform/ColorScheme.h"
#include "UI/Kit/MurmeloTheme.h"

#include <QObject>
#include <QProperty>

namespace murmelo {

class ColorSchemeSource;

// The process-wide current theme, which views read instead of naming colours. Dark
// until told otherwise; themeChanged() is emitted once for each change of theme.
// Lives on the GUI thread.
class ThemeProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(murmelo::MurmeloTheme theme READ theme NOTIFY themeChanged BINDABLE bindableTheme)
public:
    explicit ThemeProvider(QObject *parent = nullptr);

    static ThemeProvider &shared();

    MurmeloTheme theme() const { return m_theme; }
    QBindable<MurmeloTheme> bindableTheme() { return &m_theme; }

    void setColorScheme(ColorScheme scheme);

    // Takes the source's scheme now when it has one, and every change after; replaces
    // any source followed before.
    void follow(ColorSchemeSource *source);
    // Follows the desktop's colour scheme (the settings portal on the session bus,
    // with the palette as fallback). Returns at once; later calls do nothing.
    void followDesktop();

Q_SIGNALS:
    void themeChanged();

private:
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ThemeProvider, MurmeloTheme, m_theme,
        MurmeloTheme(MurmeloTheme::Mode::dark), &ThemeProvider::themeChanged)
    QMetaObject::Connection m_sourceConnection;
    bool m_followsDesktop = false;
};

} // namespace murmelo
