#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace murmelo {

struct SettingsState;

// Resetting to a fresh installation: the settings in place, the whole settings domain
// except the usage statistics, and the program's data folders, then the normal quit.
class SettingsReset {
public:
    static constexpr char statisticsKey[] = "stats.transcriptionSessions";

    // One folder the deletion removes, with how its failure is reported.
    struct Target {
        QString path;
        const char *removedLog;
        const char *failureCode;
        const char *failureMessage;
    };

    // `reload` runs the settings load with the flags a reload needs; `afterReload` the
    // one-time migrations and the launch-at-login refresh.
    SettingsReset(SettingsState &state, std::function<void()> reload);

    void resetToDefaults();
    // Clears the domain but the statistics, deletes the data off the GUI thread, then
    // calls `quit` on the GUI thread.
    void performCompleteReset(std::function<void()> quit);

    // Every deletion target, all inside the test data root when one is set. The private
    // temporary folder is the program's own, never entries of the shared one by name.
    static QList<Target> appDataTargets();
    static QString cachesDirectory();
    static QString privateTemporaryDirectory();
    // Removes a target: a link as a link, a folder without following links inside it.
    // Empty on success.
    static QString removeTarget(const QString &path);
    // Each failure reported, the rest still handled.
    static void deleteAppData(SettingsState &state);

    static QString confirmationTitle();
    static QString confirmationText();

private:
    SettingsState &m_state;
    std::function<void()> m_reload;
};

} // namespace murmelo
