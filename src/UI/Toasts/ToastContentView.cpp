#include "UI/Toasts/ToastContentView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace murmelo {

namespace {

constexpr int horizontalInset = 16;
constexpr int verticalInset = 12;
constexpr int spacing = 6;
constexpr int cardMinimumWidth = 240;
constexpr int titleMaximumLines = 2;
constexpr qreal cornerRadius = 12;

QLabel *makeLabel(int pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *label = new QLabel;
    // Texts come from callers and may hold file names or error messages: never markup.
    label->setTextFormat(Qt::PlainText);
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

int textWidth(const QLabel *label)
{
    if (label->isHidden())
        return 0;
    return label->fontMetrics().horizontalAdvance(label->text()) + 2;
}

} // namespace

ToastContentView::ToastContentView(QWidget *parent)
    : QWidget(parent)
    , m_titleLabel(makeLabel(13, QFont::DemiBold, Qt::white))
    , m_subtitleLabel(makeLabel(11, QFont::Medium, QColor::fromRgbF(1, 1, 1, 0.78f)))
{
    m_titleLabel->setObjectName(QStringLiteral("toast_title"));
    m_subtitleLabel->setObjectName(QStringLiteral("toast_subtitle"));
    m_titleLabel->setMaximumHeight(titleMaximumLines * m_titleLabel->fontMetrics().lineSpacing());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    layout->setSpacing(spacing);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_subtitleLabel);
    setMinimumWidth(cardMinimumWidth);
    m_subtitleLabel->hide();
}

void ToastContentView::configure(const QString &title, const std::optional<QString> &subtitle)
{
    m_titleLabel->setText(title);
    if (subtitle && !subtitle->isEmpty()) {
        m_subtitleLabel->setText(*subtitle);
        m_subtitleLabel->show();
    } else {
        m_subtitleLabel->clear();
        m_subtitleLabel->hide();
    }
    updateGeometry();
}

QSize ToastContentView::preferredSize(int maxWidth) const
{
    const int widest = std::max(textWidth(m_titleLabel), textWidth(m_subtitleLabel));
    const int width
        = std::clamp(widest + 2 * horizontalInset, cardMinimumWidth, std::max(cardMinimumWidth, maxWidth));
    const int inner = width - 2 * horizontalInset;
    int height = std::min(m_titleLabel->heightForWidth(inner), m_titleLabel->maximumHeight());
    if (!m_subtitleLabel->isHidden())
        height += spacing + m_subtitleLabel->heightForWidth(inner);
    return {width, height + 2 * verticalInset};
}

void ToastContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(card, QColor::fromRgbF(0, 0, 0, 0.78f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 1));
    painter.drawPath(card);
}

} // namespace murmelo
