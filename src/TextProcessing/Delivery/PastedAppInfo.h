#pragma once

#include "Support/ActiveAppInfo.h"

#include <optional>

namespace murmelo {

// The application a text was pasted into.
struct PastedAppInfo {
    ActiveAppInfo activeApp;

    const std::optional<QString> &windowTitle() const { return activeApp.windowTitle; }
    bool operator==(const PastedAppInfo &) const = default;
};

} // namespace murmelo
