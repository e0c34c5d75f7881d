#include "UI/MainWindow/MainWindowView.h"

#include "UI/MainWindow/MainNavigation.h"

#include <QLabel>
#include <QVBoxLayout>

namespace murmelo {

MainWindowView::MainWindowView(MainNavigation *navigation, OpenWindowAction openWindow, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_openWindow(std::move(openWindow))
    , m_destination(new QLabel)
{
    setObjectName(QStringLiteral("main_window_view"));
    m_destination->setObjectName(QStringLiteral("main_destination"));
    m_destination->setAccessibleName(QStringLiteral("main_destination"));
    m_destination->setTextFormat(Qt::PlainText);
    m_destination->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_destination);
    connect(navigation, &MainNavigation::selectedTabChanged, this, &MainWindowView::showDestination);
    showDestination();
}

QString MainWindowView::destinationTitle() const
{
    return m_destination->text();
}

void MainWindowView::showDestination()
{
    m_destination->setText(MainTabs::title(m_navigation->selectedTab()));
}

} // namespace murmelo
