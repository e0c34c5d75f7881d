#include "App/AppDelegate.h"
#include "Platform/fakes/FakeStatusItem.h"
#include "UI/Kit/ThemeProvider.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/WindowControllerScaffolding.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace murmelo {
namespace {

QColor background(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window);
}

// Hosted windows follow the theme when it changes and get it back whenever the
// application becomes active; windows that paint their own look are left alone.
TEST(AppearanceTest, HostedWindowsGetTheThemeOnAChangeAndOnActivation)
{
    ThemeProvider &themes = ThemeProvider::shared();
    themes.setColorScheme(ColorScheme::light);
    std::unique_ptr<HostedWindow> hosted(WindowControllerScaffolding::makeHostedWindow(
        QStringLiteral("main"), QStringLiteral("Murmelo"), QRect(0, 0, 200, 100), [] { return new QLabel; }));
    QLabel ownLook;
    QPalette magenta = ownLook.palette();
    magenta.setColor(QPalette::Window, Qt::magenta);
    ownLook.setPalette(magenta);
    AppDelegate delegate {std::make_unique<FakeStatusItem>(false)};

    themes.setColorScheme(ColorScheme::dark);
    EXPECT_EQ(background(*hosted), themes.theme().windowBackground.color());

    hosted->setPalette(magenta);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(background(*hosted), QColor(Qt::magenta)) << "only activation re-applies";
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(background(*hosted), themes.theme().windowBackground.color());
    EXPECT_EQ(background(ownLook), QColor(Qt::magenta));
    themes.setColorScheme(ColorScheme::light);
}

} // namespace
} // namespace murmelo
