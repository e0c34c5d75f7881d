#include "Services/Audio/SoundEffectsManager.h"

#include "Platform/UserDefaults.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/PulseSoundEffectPlayer.h"
#include "Settings/SettingsManager.h"
#include "Support/Async/SerialExecutor.h"
#include "Support/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace murmelo {

struct SoundEffectsManager::Players {
    std::shared_ptr<SoundEffectPlayable> start;
    std::shared_ptr<SoundEffectPlayable> stop;
    std::shared_ptr<SoundEffectPlayable> error;
};

namespace {

const QStringList wavSearchDirectories {QStringLiteral("SFX"), QStringLiteral("Resources/SFX"), QString()};
const QStringList errorSearchDirectories {QStringLiteral("Resources/SFX"), QStringLiteral("SFX"), QString()};

void stopIfPlaying(const std::shared_ptr<SoundEffectPlayable> &player)
{
    if (player && player->isPlaying())
        player->stop();
}

void play(const std::shared_ptr<SoundEffectPlayable> &player, const QString &name)
{
    if (!player) {
        Logger::warning(
            QStringLiteral("SFX %1 missing player; skipping playback").arg(name), LogCategory::audio);
        return;
    }
    if (!playFromStart(*player))
        Logger::debug(QStringLiteral("SFX %1 failed to play").arg(name), LogCategory::audio);
}

tl::expected<std::shared_ptr<SoundEffectPlayable>, QString> loadPulsePlayer(const QString &path)
{
    auto player = PulseSoundEffectPlayer::load(path);
    if (!player)
        return tl::unexpected(player.error().message);
    return std::shared_ptr<SoundEffectPlayable>(*player);
}

} // namespace

SoundEffectsManager &SoundEffectsManager::shared()
{
    static SoundEffectsManager *manager = new SoundEffectsManager;
    return *manager;
}

QString SoundEffectsManager::bundleResourcesDirectory()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
}

bool SoundEffectsManager::allowOncePerDay(UserDefaults &defaults, const QString &key, const QDateTime &now)
{
    const std::optional<QDateTime> last = defaults.dateValue(key);
    if (last && last->toLocalTime().date() == now.toLocalTime().date())
        return false;
    defaults.set(key, now);
    return true;
}

SoundEffectsManager::SoundEffectsManager(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_players(std::make_shared<Players>())
    , m_audioQueue(std::make_unique<SerialExecutor>(QStringLiteral("murmelo.sfx.audio")))
{
    if (m_dependencies.resourcesDirectory.isEmpty())
        m_dependencies.resourcesDirectory = bundleResourcesDirectory();
    if (!m_dependencies.loadPlayer)
        m_dependencies.loadPlayer = loadPulsePlayer;
    if (!m_dependencies.settingsDefaults)
        m_dependencies.settingsDefaults = [] { return SettingsManager::sharedDefaults(); };
    if (!m_dependencies.allowOncePerDay) {
        m_dependencies.allowOncePerDay = [](const QString &key, const QDateTime &now) {
            return allowOncePerDay(*UserDefaults::standard(), key, now);
        };
    }
    // The players are loaded on the queue that plays them; creation waits for it.
    m_audioQueue->post([this] {
        m_players->start = loadPlayer(QStringLiteral("start"), QStringLiteral("wav"), wavSearchDirectories);
        m_players->stop = loadPlayer(QStringLiteral("stop"), QStringLiteral("wav"), wavSearchDirectories);
        m_players->error = loadPlayer(QStringLiteral("error"), QStringLiteral("mp3"), errorSearchDirectories);
        if (m_players->start)
            m_players->start->setVolume(wavVolume);
        if (m_players->stop)
            m_players->stop->setVolume(wavVolume);
        if (m_players->error)
            m_players->error->setVolume(errorVolume);
    });
    m_audioQueue->drain();
}

SoundEffectsManager::~SoundEffectsManager() = default;

std::shared_ptr<SoundEffectPlayable> SoundEffectsManager::loadPlayer(
    const QString &name, const QString &type, const QStringList &folders)
{
    const QString fileName = name + QLatin1Char('.') + type;
    QString path;
    for (const QString &folder : folders) {
        const QString candidate = folder.isEmpty()
            ? m_dependencies.resourcesDirectory + QLatin1Char('/') + fileName
            : m_dependencies.resourcesDirectory + QLatin1Char('/') + folder + QLatin1Char('/') + fileName;
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        Logger::warning(
            QStringLiteral("Sound effect missing: %1 not found in bundle").arg(fileName), LogCategory::audio);
        return nullptr;
    }
    // Only the first file found is tried.
    auto player = m_dependencies.loadPlayer(path);
    if (player)
        return *player;
    Logger::warning(
        QStringLiteral("Failed to load sound %1: %2").arg(QFileInfo(path).fileName(), player.error()),
        LogCategory::audio);
    if (m_dependencies.allowOncePerDay(loadFailedKeyPrefix + name, QDateTime::currentDateTimeUtc())) {
        TrackedErrorArgs args;
        args.code = QStringLiteral("sfx_player_load_failed");
        args.message = QStringLiteral("SFX player failed to load");
        args.operation = QStringLiteral("load_player");
        args.surface = QStringLiteral("sound_effects_manager");
        args.severity = TrackedError::Severity::error;
        args.retryable = false;
        args.underlyingErrorDescription = player.error();
        ErrorReporter::report(TrackedError::audio(args), std::nullopt, ReportLogging::log,
            "loadPlayer(named:type:directories:)");
    }
    return nullptr;
}

bool SoundEffectsManager::isEnabled() const
{
    const std::shared_ptr<UserDefaults> defaults = m_dependencies.settingsDefaults();
    return defaults->boolValue(enabledKey).value_or(true);
}

void SoundEffectsManager::enqueue(std::function<void(Players &)> work)
{
    if (!isEnabled())
        return;
    std::weak_ptr<Players> weak = m_players;
    m_audioQueue->post([weak, work = std::move(work)] {
        if (const auto players = weak.lock())
            work(*players);
    });
}

void SoundEffectsManager::playStartSound()
{
    enqueue([](Players &players) {
        stopIfPlaying(players.stop);
        play(players.start, QStringLiteral("start"));
    });
}

void SoundEffectsManager::playStopSound()
{
    enqueue([](Players &players) {
        stopIfPlaying(players.start);
        play(players.stop, QStringLiteral("stop"));
    });
}

void SoundEffectsManager::playErrorSound()
{
    enqueue([](Players &players) {
        if (players.error) {
            play(players.error, QStringLiteral("error"));
            return;
        }
        stopIfPlaying(players.start);
        play(players.stop, QStringLiteral("stop"));
    });
}

void SoundEffectsManager::waitForQueue()
{
    m_audioQueue->drain();
}

bool SoundEffectsManager::hasPlayer(const QString &name) const
{
    m_audioQueue->drain();
    if (name == QLatin1String("start"))
        return bool(m_players->start);
    if (name == QLatin1String("stop"))
        return bool(m_players->stop);
    return bool(m_players->error);
}

} // namespace murmelo
