#include "UI/Kit/ThemeProvider.h"

#include "Platform/linux/PortalColorSchemeSource.h"

#include <QDBusConnection>

namespace murmelo {

ThemeProvider::ThemeProvider(QObject *parent)
    : QObject(parent)
{
}

ThemeProvider &ThemeProvider::shared()
{
    static ThemeProvider *const provider = new ThemeProvider;
    return *provider;
}

void ThemeProvider::setColorScheme(ColorScheme scheme)
{
    // The property compares the themes and notifies only a real change.
    m_theme = MurmeloTheme::forColorScheme(scheme);
}

void ThemeProvider::follow(ColorSchemeSource *source)
{
    disconnect(m_sourceConnection);
    if (!source)
        return;
    m_sourceConnection
        = connect(source, &ColorSchemeSource::colorSchemeChanged, this, &ThemeProvider::setColorScheme);
    if (const auto scheme = source->colorScheme())
        setColorScheme(*scheme);
}

void ThemeProvider::followDesktop()
{
    if (m_followsDesktop)
        return;
    m_followsDesktop = true;
    auto *source = new PortalColorSchemeSource(QDBusConnection::sessionBus(), this);
    follow(source);
    source->start();
}

} // namespace murmelo
