#include "UI/Toasts/RecordingErrorPopupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {

namespace {

constexpr int padding = 24;
constexpr int subtitleMaximumLines = 3;

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QLabel *makeLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *label = new QLabel;
    // Error messages may carry file names or server text: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A button caption shows '&' as typed instead of making the next letter a shortcut.
QString literalCaption(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The filled warning triangle with its exclamation mark, in the warning colour.
class WarningSign : public QWidget {
public:
    explicit WarningSign(const QColor &color)
        : m_color(color)
    {
        setFixedSize(52, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(4, 2, -4, -6);
        QPainterPath triangle;
        triangle.moveTo(area.center().x(), area.top());
        triangle.lineTo(area.right(), area.bottom());
        triangle.lineTo(area.left(), area.bottom());
        triangle.closeSubpath();
        QColor glow = m_color;
        glow.setAlphaF(0.25f);
        painter.setPen(QPen(glow, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(triangle.translated(0, 3));
        painter.setPen(QPen(m_color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(m_color);
        painter.drawPath(triangle);
        const qreal x = area.center().x();
        painter.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, area.top() + 13), QPointF(x, area.bottom() - 12));
        painter.drawPoint(QPointF(x, area.bottom() - 5));
    }

private:
    QColor m_color;
};

QPushButton *makeCloseButton(const MurmeloTheme &theme)
{
    auto *button = new QPushButton(QString(QChar(0x2715)));
    button->setFixedSize(28, 28);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 14px; background: "
                                         "rgba(255, 255, 255, 0.08); color: %1; font-size: 12px; "
                                         "font-weight: bold; }")
                              .arg(cssColor(theme.textSecondaryMuted)));
    return button;
}

QPushButton *makeActionButton(const QString &caption, bool primary, const MurmeloTheme &theme)
{
    auto *button = new QPushButton(literalCaption(caption));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QColor accent = primary ? theme.accentPrimary.color() : theme.textSecondaryEmphasis.color();
    QColor fill = accent;
    fill.setAlphaF(primary ? 1.0f : 0.12f);
    QColor border = accent;
    border.setAlphaF(primary ? 1.0f : 0.3f);
    const QColor text = primary ? QColor(Qt::white) : accent;
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 10px; background: %2; "
                       "color: %3; font-size: 13px; font-weight: 600; padding: 8px 16px; }")
            .arg(cssColor(border), cssColor(fill), cssColor(text)));
    return button;
}

} // namespace

RecordingErrorPopupView::RecordingErrorPopupView(const RecordingErrorPopupPayload &payload,
    std::function<void()> onPrimaryAction, std::function<void()> onDismiss, const MurmeloTheme &theme,
    QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_titleLabel(makeLabel(payload.title, 18, QFont::Bold, theme.textPrimary))
    , m_subtitleLabel(makeLabel(payload.subtitle, 13, QFont::Medium, theme.textSecondaryEmphasis))
    , m_actionButton(makeActionButton(
          payload.primaryActionTitle.value_or(tr("Dismiss")), payload.primaryActionTitle.has_value(), theme))
    , m_closeButton(makeCloseButton(theme))
{
    setObjectName(QStringLiteral("recording_error_popup_view"));
    setFixedWidth(cardWidth);
    m_subtitleLabel->setMaximumHeight(subtitleMaximumLines * m_subtitleLabel->fontMetrics().lineSpacing());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->addStretch();
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    outer->addLayout(header);

    auto *message = new QVBoxLayout;
    message->setSpacing(16);
    message->addWidget(new WarningSign(theme.accentWarning), 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_subtitleLabel);
    message->addLayout(texts);
    outer->addLayout(message);
    outer->addWidget(m_actionButton);

    connect(m_closeButton, &QPushButton::clicked, this, [onDismiss] {
        if (onDismiss)
            onDismiss();
    });
    const bool primary = payload.primaryActionTitle.has_value();
    connect(m_actionButton, &QPushButton::clicked, this, [primary, onPrimaryAction, onDismiss] {
        const auto &action = primary ? onPrimaryAction : onDismiss;
        if (action)
            action();
    });
}

void RecordingErrorPopupView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_theme.mode == MurmeloTheme::Mode::dark;
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(
        card, dark ? QColor::fromRgbF(0.11f, 0.11f, 0.13f) : QColor::fromRgbF(0.98f, 0.98f, 0.99f));
    painter.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.15f) : QColor::fromRgbF(0, 0, 0, 0.1f), 1));
    painter.drawPath(card);
}

} // namespace murmelo
