#include "UI/Windows/PlaceholderView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {

PlaceholderView::PlaceholderView(const QString &objectName, const QString &title, const QString &detail,
    const QString &actionTitle, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch();
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto *body = new QLabel(detail, this);
    body->setTextFormat(Qt::PlainText);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(body);
    if (!actionTitle.isEmpty()) {
        auto *button = new QPushButton(actionTitle, this);
        button->setObjectName(objectName + QStringLiteral("_action"));
        if (action)
            connect(button, &QPushButton::clicked, this, std::move(action));
        layout->addSpacing(12);
        layout->addWidget(button, 0, Qt::AlignCenter);
    }
    layout->addStretch();
}

} // namespace murmelo
