#pragma once

#include <QWidget>

#include <functional>

namespace murmelo {

// Stands in for a view that arrives later: the view's name, a line on what it will
// hold, and at most one action button. Texts are plain text.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    PlaceholderView(const QString &objectName, const QString &title, const QString &detail,
        const QString &actionTitle = {}, std::function<void()> action = {}, QWidget *parent = nullptr);
};

} // namespace murmelo
