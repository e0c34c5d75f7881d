#pragma once

#include "Platform/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>

namespace murmelo {

// The desktop colour scheme from the XDG desktop portal's settings
// (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no preference), read
// with an asynchronous call and followed through its SettingChanged signal. Without a
// portal, without an answer in time or with no preference, the lightness of the
// application palette's window colour decides, and palette changes are followed.
class PortalColorSchemeSource final : public ColorSchemeSource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultReadTimeout {500};

    explicit PortalColorSchemeSource(QDBusConnection bus, QObject *parent = nullptr,
        std::chrono::milliseconds readTimeout = defaultReadTimeout);

    // Subscribes to changes and sends the read; returns at once.
    void start();

    std::optional<ColorScheme> colorScheme() const override { return m_scheme; }

    // The scheme a palette stands for: dark when its window colour is darker than
    // mid-grey.
    static ColorScheme schemeOfPalette(const QPalette &palette);
    // 1 dark, 2 light; anything else (0 no preference, unknown values) none.
    static std::optional<ColorScheme> schemeOfPortalValue(const QVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage &message);

private:
    void applyPortalValue(const QVariant &value);
    void update();

    QDBusConnection m_bus;
    std::chrono::milliseconds m_readTimeout;
    // Counts change signals, so that a read answered after a change does not undo it.
    quint64 m_changeGeneration = 0;
    bool m_started = false;
    std::optional<ColorScheme> m_portalScheme;
    std::optional<ColorScheme> m_scheme;
};

} // namespace murmelo
