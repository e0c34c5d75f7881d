#include "UI/Windows/LicensesWindowController.h"

#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/PlaceholderView.h"
#include "UI/Windows/TaskbarPolicy.h"
#include "UI/Windows/WindowControllerScaffolding.h"
#include "UI/Windows/WindowID.h"

namespace murmelo {

LicensesWindowController::LicensesWindowController(QObject *parent)
    : QObject(parent)
{
}

LicensesWindowController::~LicensesWindowController()
{
    WindowControllerScaffolding::closeHostedWindow(m_window);
}

void LicensesWindowController::showWindow()
{
    if (!m_window) {
        QPointer<LicensesWindowController> self(this);
        m_window = WindowControllerScaffolding::makeHostedWindow(
            WindowID::licenses, QStringLiteral("Licenses"), QRect(QPoint(0, 0), contentSize), [self] {
                auto *view = new PlaceholderView(QStringLiteral("licenses_view"), QStringLiteral("Licenses"),
                    QStringLiteral("The open-source notices of the components Murmelo is built on."),
                    QStringLiteral("Back"), [self] {
                        if (self)
                            self->closeWindow();
                    });
                view->setFixedSize(contentSize);
                return view;
            });
        m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        WindowControllerScaffolding::centerOnActiveScreen(m_window);
        connect(m_window, &HostedWindow::windowWillClose, this, [this] {
            if (m_window)
                m_window->deleteLater();
            m_window = nullptr;
        });
    }
    TaskbarPolicy::apply(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void LicensesWindowController::closeWindow()
{
    WindowControllerScaffolding::closeHostedWindow(m_window);
}

} // namespace murmelo
