#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace murmelo {

// The toast's dark card: a semibold title of at most two lines and an optional
// smaller subtitle, both shown as plain text. Its colours are the same in light and
// dark appearance.
class ToastContentView : public QWidget {
    Q_OBJECT
public:
    explicit ToastContentView(QWidget *parent = nullptr);

    void configure(const QString &title, const std::optional<QString> &subtitle);
    // The card's wanted size for its texts, no wider than maxWidth (but at least the
    // card's minimum width of 240).
    QSize preferredSize(int maxWidth) const;

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_titleLabel;
    QLabel *m_subtitleLabel;
};

} // namespace murmelo
