#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// A running application as the desktop describes it: the process behind a
// window, named through its desktop entry where one is found.
struct RunningApplication {
    std::optional<qint32> processIdentifier;
    // The desktop entry's id without ".desktop" ("org.mozilla.firefox"), or the
    // application id the window announces when no entry is installed for it.
    std::optional<QString> bundleIdentifier;
    // The entry's Name in the user's language; without an entry, the window's
    // WM_CLASS class.
    std::optional<QString> localizedName;
    // The entry's untranslated Name.
    std::optional<QString> bundleName;
    // The program the entry starts; without an entry, the WM_CLASS instance.
    std::optional<QString> executableName;
    // The desktop entry file.
    std::optional<QString> bundlePath;

    bool operator==(const RunningApplication &) const = default;
};

} // namespace murmelo
