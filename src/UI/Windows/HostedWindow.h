#pragma once

#include <QWidget>

#include <functional>

namespace murmelo {

// A top-level window that hosts one themed content widget. It tells its owner when
// the user closes it; a tear-down by the owner disconnects first, so the owner never
// hears of its own close.
class HostedWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostedWindow(QWidget *content);

    QWidget *content() const { return m_content; }
    // Asked before a close by the user or the window manager goes ahead; false keeps
    // the window (its owner shows why).
    void setShouldClose(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }

Q_SIGNALS:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_content;
    std::function<bool()> m_shouldClose;
};

} // namespace murmelo
