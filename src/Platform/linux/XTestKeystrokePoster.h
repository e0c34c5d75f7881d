#pragma once

#include "Platform/KeystrokePoster.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace murmelo {

// Posts keystrokes through the XTest extension over an X connection of its own,
// opened on first use and again after it broke.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    // `display` absent: no X11, every keystroke fails with `eventSourceFailed`.
    explicit XTestKeystrokePoster(std::optional<QString> display);
    ~XTestKeystrokePoster() override;

    // The poster of this session's X display (none on Wayland).
    static std::shared_ptr<KeystrokePoster> createForSession(const QProcessEnvironment &environment);

    std::optional<Failure> post(const Keystroke &keystroke) override;
    std::optional<Failure> postOnFreshConnection(const Keystroke &keystroke) override;
    std::optional<quint64> focusedWindow() override;

private:
    class Connection;

    std::optional<Failure> postOn(Connection &connection, const Keystroke &keystroke);

    const std::optional<QString> m_display;
    std::unique_ptr<Connection> m_connection;
};

} // namespace murmelo
