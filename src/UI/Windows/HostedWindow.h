#pragma once

#include <QWidget>

namespace murmelo {

// A top-level window that hosts one themed content widget. It tells its owner when
// the user closes it; a tear-down by the owner disconnects first, so the owner never
// hears of its own close.
class HostedWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostedWindow(QWidget *content);

    QWidget *content() const { return m_content; }

Q_SIGNALS:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_content;
};

} // namespace murmelo
