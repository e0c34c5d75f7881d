#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace murmelo {

class MainNavigation;

// The main window's root view. The sidebar and the destinations are built by their
// own screens; until then it shows the selected destination's title, following the
// navigation state.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    using OpenWindowAction = std::function<void(const QString &requestIdentifier)>;

    MainWindowView(MainNavigation *navigation, OpenWindowAction openWindow, QWidget *parent = nullptr);

    QString destinationTitle() const;

private:
    void showDestination();

    MainNavigation *m_navigation;
    OpenWindowAction m_openWindow;
    QLabel *m_destination;
};

} // namespace murmelo
