#include "App/AppDelegate.h"

#include "Diagnostics/CrashMarker.h"
#include "Platform/ProcessInfo.h"
#include "Platform/StatusItem.h"
#include "Services/Analytics/AppDistribution.h"
#include "Services/Transcription/TranscriptionManager.h"
#include "Services/Updates/UpdaterService.h"
#include "Settings/SettingsManager.h"
#include "Support/ActiveAppDetector.h"
#include "Support/Logger.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

namespace murmelo {

AppDelegate::AppDelegate(std::unique_ptr<StatusItem> statusItem, QObject *parent)
    : QObject(parent)
    , m_statusItem(std::move(statusItem))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::configure(const LaunchDependencies &dependencies)
{
    m_dependencies = dependencies;
    buildStatusMenu();
}

void AppDelegate::buildStatusMenu()
{
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("status_menu"));

    QAction *settings = m_menu->addAction(QStringLiteral("Settings\u2026"));
    settings->setObjectName(QStringLiteral("menu_settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] { openSettings(SettingsTab::general); });

    const auto policy = DistributionPolicy::policy(AppDistribution::shared().currentSource());
    if (policy.updaterAvailable && m_dependencies && m_dependencies->updaterService) {
        m_checkForUpdatesAction = m_menu->addAction(QStringLiteral("Check for Updates..."));
        m_checkForUpdatesAction->setObjectName(QStringLiteral("menu_check_for_updates"));
        UpdaterService *updater = m_dependencies->updaterService;
        connect(m_checkForUpdatesAction, &QAction::triggered, updater, &UpdaterService::checkForUpdates);
        connect(updater, &UpdaterService::canCheckForUpdatesChanged, this,
            &AppDelegate::updateCheckForUpdatesAction);
        updateCheckForUpdatesAction();
    }

    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Murmelo"));
    quit->setObjectName(QStringLiteral("menu_quit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void AppDelegate::updateCheckForUpdatesAction()
{
    if (m_checkForUpdatesAction && m_dependencies)
        m_checkForUpdatesAction->setEnabled(m_dependencies->updaterService->canCheckForUpdates());
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_statusItem && m_statusItem->isAvailable()) {
        m_statusItem->setIcon(QIcon(QStringLiteral(":/murmelo/icons/murmelo-tray.svg")));
        m_statusItem->setToolTip(QString::fromLatin1(BundleInfo::displayName));
        m_statusItem->setMenu(m_menu.get());
        m_statusItem->show();
        Logger::info(QStringLiteral("Status item shown"), LogCategory::startup);
    } else {
        Logger::warning(
            QStringLiteral("No system tray on this desktop; Murmelo runs as a windowed application"),
            LogCategory::startup);
    }
    ActiveAppDetector::shared().start();
    CrashMarker::markLaunchCompleted();
    Logger::info(QStringLiteral("Launch completed"), LogCategory::startup);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    CrashMarker::markQuitRequested();
    if (m_statusItem)
        m_statusItem->hide();
    Logger::info(QStringLiteral("Application terminating"), LogCategory::lifecycle);
    if (m_dependencies && m_dependencies->transcriptionManager)
        m_dependencies->transcriptionManager->shutdown();
    CrashMarker::markCleanExit();
}

void AppDelegate::handleReopenRequest(const QString &message)
{
    Logger::info(QStringLiteral("Reopen requested by a second launch"), LogCategory::lifecycle);
    if (message == QLatin1String("reopen"))
        openSettings(std::nullopt);
}

bool AppDelegate::openSettings(std::optional<SettingsTab> tab)
{
    if (!m_dependencies)
        return false;
    if (!SettingsManager::shared().onboardingComplete()) {
        // Settings open only after onboarding; until its window exists there is nothing to bring forward.
        Logger::info(QStringLiteral("Settings requested before onboarding completed"), LogCategory::ui);
        return true;
    }
    MainNavigation *navigation = m_dependencies->mainNavigation;
    if (tab)
        navigation->setSelectedSettingsTab(*tab);
    navigation->setShowingSettingsPopup(true);
    return true;
}

} // namespace murmelo
