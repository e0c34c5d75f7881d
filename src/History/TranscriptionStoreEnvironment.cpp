#include "History/TranscriptionStoreEnvironment.h"

#include "Diagnostics/DiagnosticsEventStore.h"
#include "History/SettingsHistoryStoreBookkeeping.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Support/AppPaths.h"
#include "Support/Async/Clock.h"

#include <QGuiApplication>

namespace murmelo {

TranscriptionStoreEnvironment TranscriptionStoreEnvironment::standard()
{
    TranscriptionStoreEnvironment environment;
    environment.databasePath = AppPaths::databaseURL();
    environment.bookkeeping = std::make_shared<SettingsHistoryStoreBookkeeping>();
    environment.report = [](const TrackedError &error, ReportLogging logging, const char *function) {
        ErrorReporter::report(error, std::nullopt, logging, function);
    };
    environment.recordEvent = [](const QString &name, const DiagnosticsFields &fields) {
        DiagnosticsEventStore::shared().record(name, fields);
    };
    environment.clock = &Clock::system();
    environment.applicationState = [] {
        ApplicationState state;
        if (qGuiApp) {
            state.isActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
            state.isHidden = QGuiApplication::applicationState() == Qt::ApplicationHidden;
        }
        return state;
    };
    return environment;
}

QString TranscriptionStoreEnvironment::databaseLabel() const
{
    const QStringList components = databasePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return databasePath;
    return components.mid(std::max<qsizetype>(components.size() - 2, 0)).join(QLatin1Char('/'));
}

} // namespace murmelo
