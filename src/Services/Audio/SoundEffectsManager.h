#pragma once

#include "Services/Audio/SoundEffectPlayable.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class SerialExecutor;
class UserDefaults;

// The three interface sounds: start, stop and error. Loaded once, when the manager
// is created, from the resource folder beside the program ("SFX", "Resources/SFX"
// or the folder itself, in each sound's order); played one request at a time on a
// private queue, so a request never blocks its caller. A setting switches them off.
class SoundEffectsManager {
public:
    // What the manager uses of the system; tests replace pieces.
    struct Dependencies {
        QString resourcesDirectory; // default: bundleResourcesDirectory()
        std::function<tl::expected<std::shared_ptr<SoundEffectPlayable>, QString>(const QString &path)>
            loadPlayer;
        std::function<std::shared_ptr<UserDefaults>()> settingsDefaults; // the settings' suite
        // True at most once per calendar day for a key (the daily report gate).
        std::function<bool(const QString &key, const QDateTime &now)> allowOncePerDay;
    };

    static constexpr double wavVolume = 0.3;
    static constexpr double errorVolume = 0.7;
    static inline const QString enabledKey = QStringLiteral("Murmelo_Sound_Effects_Enabled");
    static inline const QString loadFailedKeyPrefix = QStringLiteral("Murmelo_SFX_PlayerLoadFailed_");

    // The process-wide manager, created (and its sounds loaded) on first use.
    static SoundEffectsManager &shared();
    // `<program folder>/resources`.
    static QString bundleResourcesDirectory();
    // The daily gate over the standard user defaults: the date of the last allowed
    // call is stored under the key.
    static bool allowOncePerDay(UserDefaults &defaults, const QString &key, const QDateTime &now);

    explicit SoundEffectsManager(Dependencies dependencies = {});
    ~SoundEffectsManager();

    bool isEnabled() const;
    void playStartSound();
    void playStopSound();
    void playErrorSound();

    // Waits until every request made so far has played (tests).
    void waitForQueue();
    bool hasPlayer(const QString &name) const;

private:
    struct Players;

    std::shared_ptr<SoundEffectPlayable> loadPlayer(
        const QString &name, const QString &type, const QStringList &folders);
    void enqueue(std::function<void(Players &)> work);

    Dependencies m_dependencies;
    std::shared_ptr<Players> m_players;
    std::unique_ptr<SerialExecutor> m_audioQueue;
};

} // namespace murmelo
