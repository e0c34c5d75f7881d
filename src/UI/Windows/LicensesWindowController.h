#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

namespace murmelo {

class HostedWindow;

// The open-source notices in a window of their own: built on the first show after a
// close, brought forward on every show, forgotten when closed by any path.
class LicensesWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize {720, 560};

    explicit LicensesWindowController(QObject *parent = nullptr);
    ~LicensesWindowController() override;

    void showWindow();
    void closeWindow();
    HostedWindow *window() const { return m_window; }

private:
    QPointer<HostedWindow> m_window;
};

} // namespace murmelo
