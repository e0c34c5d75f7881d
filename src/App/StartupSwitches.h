#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

struct ProcessSnapshot;

// The two switches read from the process at start-up that decide whether the
// release model check runs.
struct StartupSwitches {
    // MURMELO_FAKE_DOWNLOAD_BASE_URL is set to something other than blanks.
    bool fakeDownloadBase = false;
    // The focused self-test mode "llm_fast_model" was asked for.
    bool fastLanguageModelSelfTest = false;

    bool runsReleaseModelCheck() const { return !fakeDownloadBase && !fastLanguageModelSelfTest; }

    static StartupSwitches read(const ProcessSnapshot &process);

    // The focused self-test mode named after the first "-MURMELO_E2E_ONLY", trimmed
    // and lower-cased; nothing when the switch is absent or last. A blank value gives
    // the empty string, which names no mode.
    static std::optional<QString> e2eOnlyMode(const QStringList &arguments);
};

} // namespace murmelo
