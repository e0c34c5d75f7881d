#pragma once

#include <QString>

namespace murmelo {

// The answer of shortcut validation: allowed, allowed with a caution, or refused
// with the sentence shown to the user.
struct HotkeyValidationResult {
    enum class Kind { warning, error, ok };

    Kind kind = Kind::ok;
    QString message;

    static HotkeyValidationResult ok() { return {}; }
    static HotkeyValidationResult warning(QString text) { return {Kind::warning, std::move(text)}; }
    static HotkeyValidationResult error(QString text) { return {Kind::error, std::move(text)}; }

    bool operator==(const HotkeyValidationResult &) const = default;
};

} // namespace murmelo
