#include "UI/Windows/HostedWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace murmelo {

HostedWindow::HostedWindow(QWidget *content)
    : m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void HostedWindow::closeEvent(QCloseEvent *event)
{
    if (m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // A closed window is never shown again; it must not be found by its identifier.
    setObjectName(QString());
    Q_EMIT windowWillClose();
}

} // namespace murmelo
