#include "History/TranscriptionHistoryEnvironment.h"

#include "Diagnostics/DiagnosticsEventStore.h"
#include "History/TranscriptionStore.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Settings/SettingsManager.h"
#include "Support/AppPaths.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace murmelo {

TranscriptionHistoryEnvironment TranscriptionHistoryEnvironment::standard()
{
    TranscriptionHistoryEnvironment environment;
    environment.store = &TranscriptionStore::shared();
    environment.settings = &SettingsManager::shared();
    environment.defaults = SettingsManager::sharedDefaults();
    environment.report = [](const TrackedError &error, const char *function) {
        ErrorReporter::report(error, std::nullopt, ReportLogging::log, function);
    };
    environment.recordEvent = [](const QString &name, const DiagnosticsFields &fields) {
        DiagnosticsEventStore::shared().record(name, fields);
    };
    environment.isApplicationActive
        = [] { return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive; };
    environment.copyToClipboard = [](const QString &text) {
        if (!qGuiApp)
            return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    environment.recordingsFolder = [] { return AppPaths::recordingsDirectory(); };
    environment.importedFilesFolder = [] { return AppPaths::importedFilesDirectory(); };
    environment.historyBackupsFolder
        = [] { return QFileInfo(AppPaths::databaseURL()).path() + QStringLiteral("/Backups"); };
    return environment;
}

} // namespace murmelo
