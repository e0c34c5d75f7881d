#pragma once

#include "Platform/ColorScheme.h"

#include <QObject>

#include <optional>

namespace murmelo {

// Where the desktop's colour scheme comes from. Lives on the GUI thread; never blocks
// it: the scheme is unknown until the first answer arrives, then every change is
// signalled once.
class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<ColorScheme> colorScheme() const = 0;

Q_SIGNALS:
    void colorSchemeChanged(murmelo::ColorScheme scheme);
};

} // namespace murmelo
