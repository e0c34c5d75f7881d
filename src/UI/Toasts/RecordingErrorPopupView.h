#pragma once

#include "UI/Kit/MurmeloTheme.h"
#include "UI/Toasts/RecordingErrorPopupPayload.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace murmelo {

// The error card: a warning sign, the title and the subtitle as plain text, one
// full-width button and a close button. Holds no state; the buttons only call the
// closures it was given. Colours come from the theme it is built with.
class RecordingErrorPopupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 400;
    static constexpr qreal cornerRadius = 20;

    RecordingErrorPopupView(const RecordingErrorPopupPayload &payload, std::function<void()> onPrimaryAction,
        std::function<void()> onDismiss, const MurmeloTheme &theme, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QPushButton *actionButton() const { return m_actionButton; }
    QPushButton *closeButton() const { return m_closeButton; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MurmeloTheme m_theme;
    QLabel *m_titleLabel;
    QLabel *m_subtitleLabel;
    QPushButton *m_actionButton;
    QPushButton *m_closeButton;
};

} // namespace murmelo
