#include "Support/AppPaths.h"

#include "Diagnostics/DiagnosticsEventStore.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace murmelo {

namespace fs = std::filesystem;

namespace {

const char *const missingDataFolderMessage
    = "Application Support directory unavailable; Murmelo cannot continue.";

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(QDir::cleanPath(path)).toStdString());
}

QString fromFsPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString child(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString lastComponent(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

UnderlyingError underlying(const std::error_code &code)
{
    return {
        QString::fromLatin1(code.category().name()), code.value(), QString::fromLocal8Bit(code.message())};
}

// The application's on-device speech model folder for a choice. The speech engine
// will name these after each choice's primary model repository; until it does, the
// stored raw value of the choice names the folder.
QString primaryRepoFolderName(SpeechModelSelection selection)
{
    return enumToString(selection);
}

// The user's data folder ($XDG_DATA_HOME, or ~/.local/share). Qt takes a relative
// XDG_DATA_HOME as it is and answers "/.local/share" when HOME is unset; neither is
// a folder of this user, so both count as no folder at all.
std::optional<QString> userDataFolder()
{
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && qEnvironmentVariableIsEmpty("HOME"))
        return std::nullopt;
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!location.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return QDir::cleanPath(location);
}

// --- Reports ---------------------------------------------------------------

struct PendingReport {
    TrackedError error;
    const char *function;
};

struct Hooks {
    QMutex mutex;
    AppPaths::ReportHandler reportHandler;
    DiagnosticsEventStore *eventStore = nullptr;
};

Hooks &hooks()
{
    static auto *value = new Hooks;
    return *value;
}

// While the root is being resolved its lock is held; reports raised then are kept
// here and sent after the lock is released, because the reporter's own file
// stores ask for the root.
thread_local std::vector<PendingReport> *deferredReports = nullptr;

void send(const TrackedError &error, const char *function)
{
    AppPaths::ReportHandler handler;
    {
        QMutexLocker lock(&hooks().mutex);
        handler = hooks().reportHandler;
    }
    if (handler)
        handler(error, function);
    else
        ErrorReporter::report(error, std::nullopt, ReportLogging::log, function);
}

void report(TrackedErrorArgs args, const char *function)
{
    args.surface = QStringLiteral("app_paths");
    const TrackedError error = TrackedError::settings(args);
    if (deferredReports)
        deferredReports->push_back({error, function});
    else
        send(error, function);
}

DiagnosticsEventStore &eventStore()
{
    QMutexLocker lock(&hooks().mutex);
    return hooks().eventStore ? *hooks().eventStore : DiagnosticsEventStore::shared();
}

// --- Stopping --------------------------------------------------------------

[[noreturn]] void stopApplication(const QString &message)
{
    std::fflush(stdout);
    const QByteArray line = message.toLocal8Bit() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    // No exit handlers: other threads may still be running, and static objects
    // torn down under them would crash instead of stopping cleanly.
    std::_Exit(AppPaths::stopExitStatus);
}

// --- The root ----------------------------------------------------------------

struct RootState {
    QMutex mutex;
    std::optional<QString> root;
    bool stopping = false;
};

RootState &rootState()
{
    static auto *state = new RootState;
    return *state;
}

std::optional<QString> resolveRoot()
{
    if (const auto testRoot = AppPaths::testDataRoot())
        return AppPaths::ensureDirectory(*testRoot);
    if (const auto data = userDataFolder())
        return AppPaths::ensureDirectory(child(*data, QStringLiteral("Murmelo")));
    return std::nullopt;
}

[[noreturn]] void stopForMissingDataFolder()
{
    report({.code = QStringLiteral("app_support_unavailable"),
               .message = QStringLiteral("Application Support directory unavailable; refusing to fall back"),
               .operation = QStringLiteral("resolve_app_support"),
               .severity = TrackedError::Severity::critical},
        "AppPaths.murmeloRoot");
    eventStore().record(QStringLiteral("app_support_unavailable"),
        {{QStringLiteral("operation"), QStringLiteral("resolve_app_support")}},
        QDateTime::currentDateTimeUtc());
    stopApplication(QString::fromLatin1(missingDataFolderMessage));
}

// --- Refused test roots ------------------------------------------------------

bool isUsableTestRoot(const QString &value)
{
    return value.startsWith(QLatin1Char('/'))
        && !value.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

void warnRefusedTestRoot(const QString &value)
{
    static QMutex mutex;
    static QString lastWarned;
    QMutexLocker lock(&mutex);
    if (value == lastWarned)
        return;
    lastWarned = value;
    const QByteArray line
        = QStringLiteral("MURMELO_TEST_DATA_ROOT ignored: \"%1\" is not an absolute path without "
                         "\"..\" components.\n")
              .arg(value)
              .toLocal8Bit();
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

} // namespace

QString AppPaths::murmeloRoot()
{
    RootState &state = rootState();
    std::vector<PendingReport> pending;
    std::optional<QString> root;
    {
        QMutexLocker lock(&state.mutex);
        if (state.root)
            return *state.root;
        if (state.stopping)
            stopApplication(QString::fromLatin1(missingDataFolderMessage));
        deferredReports = &pending;
        root = resolveRoot();
        deferredReports = nullptr;
        state.root = root;
        state.stopping = !root;
    }
    for (const PendingReport &entry : pending)
        send(entry.error, entry.function);
    if (!root)
        stopForMissingDataFolder();
    return *root;
}

QString AppPaths::recordingsDirectory()
{
    return ensureDirectory(child(murmeloRoot(), QStringLiteral("Recordings")));
}

QString AppPaths::importedFilesDirectory()
{
    return ensureDirectory(child(murmeloRoot(), QStringLiteral("ImportedFiles")));
}

QString AppPaths::databaseURL()
{
    return child(
        ensureDirectory(child(murmeloRoot(), QStringLiteral("Database"))), QStringLiteral("murmelo.sqlite"));
}

QString AppPaths::recordingJournalURL()
{
    return child(ensureDirectory(child(murmeloRoot(), QStringLiteral("Journals"))),
        QStringLiteral("recording-journal.json"));
}

QString AppPaths::autoDictionaryHelperDirectory()
{
    return ensureDirectory(child(murmeloRoot(), QStringLiteral("AutoDictionaryHelper")));
}

QString AppPaths::whisperRuntimeModelsDirectory()
{
    return ensureDirectory(child(murmeloRoot(), QStringLiteral("WhisperRuntime")));
}

QString AppPaths::whisperRuntimeHubModelsDirectory()
{
    const QString models = child(whisperRuntimeModelsDirectory(), QStringLiteral("Models"));
    return ensureDirectory(
        child(child(models, QLatin1String(whisperHubOrganisation)), QLatin1String(whisperHubRepository)));
}

QString AppPaths::whisperRuntimeTokenizersDirectory()
{
    return ensureDirectory(child(whisperRuntimeModelsDirectory(), QStringLiteral("Tokenizers")));
}

QString AppPaths::neuralAudioModelsDirectory()
{
    if (const auto testRoot = testDataRoot())
        return ensureDirectory(child(*testRoot, QStringLiteral("NeuralAudio")));
    return ensureDirectory(child(QFileInfo(murmeloRoot()).absolutePath(), QStringLiteral("NeuralAudio")));
}

QString AppPaths::neuralAudioModelPath(SpeechModelSelection selection)
{
    return child(
        child(neuralAudioModelsDirectory(), QStringLiteral("Models")), primaryRepoFolderName(selection));
}

QString AppPaths::neuralAudioModelDirectory(SpeechModelSelection selection)
{
    return ensureDirectory(neuralAudioModelPath(selection));
}

QString AppPaths::ensureDirectory(const QString &path)
{
    removeStaleSymlinkIfNeeded(path);
    std::error_code code;
    const fs::file_status status = fs::status(fsPath(path), code);
    if (fs::is_directory(status))
        return path;
    const AnalyticsProperties extra {{QStringLiteral("path"),
        sanitizedAnalyticsString(lastComponent(path), QStringLiteral("unknown"), 96)}};
    if (fs::exists(status)) {
        report({.code = QStringLiteral("expected_directory_found_file"),
                   .message = QStringLiteral("Expected directory but found file"),
                   .operation = QStringLiteral("ensure_directory"),
                   .severity = TrackedError::Severity::error,
                   .extraProperties = extra},
            "ensureDirectory(_:)");
        return path;
    }
    fs::create_directories(fsPath(path), code);
    if (code) {
        report({.code = QStringLiteral("create_directory_failed"),
                   .message = QStringLiteral("Failed to create directory"),
                   .operation = QStringLiteral("ensure_directory"),
                   .severity = TrackedError::Severity::error,
                   .retryable = true,
                   .underlyingError = underlying(code),
                   .extraProperties = extra},
            "ensureDirectory(_:)");
    }
    return path;
}

std::optional<QString> AppPaths::symlinkDestination(const QString &path)
{
    std::error_code code;
    const fs::path target = fs::read_symlink(fsPath(path), code);
    if (code)
        return std::nullopt;
    QString destination = fromFsPath(target);
    if (!destination.startsWith(QLatin1Char('/')))
        destination = child(QFileInfo(QDir::cleanPath(path)).absolutePath(), destination);
    return QDir::cleanPath(destination);
}

void AppPaths::removeStaleSymlinkIfNeeded(
    const QString &path, const std::optional<QString> &expectedDestination)
{
    const auto destination = symlinkDestination(path);
    if (!destination)
        return;
    const QString standardised = QDir::cleanPath(*destination);
    std::error_code code;
    const bool exists = fs::exists(fsPath(standardised), code);
    const bool matches = !expectedDestination || QDir::cleanPath(*expectedDestination) == standardised;
    if (exists && matches)
        return;
    fs::remove(fsPath(path), code);
    if (!code)
        return;
    const QString unknown = QStringLiteral("unknown");
    report({.code = QStringLiteral("remove_stale_symlink_failed"),
               .message = QStringLiteral("Failed to remove stale symlink"),
               .operation = QStringLiteral("repair_app_support_path"),
               .severity = TrackedError::Severity::error,
               .retryable = true,
               .underlyingError = underlying(code),
               .extraProperties = {{QStringLiteral("path"), sanitizedAnalyticsString(path, unknown, 256)},
                   {QStringLiteral("destination"), sanitizedAnalyticsString(standardised, unknown, 256)}}},
        "removeStaleSymlinkIfNeeded(at:expectedDestination:)");
}

std::optional<QString> AppPaths::testDataRoot()
{
    const QString value = qEnvironmentVariable("MURMELO_TEST_DATA_ROOT");
    if (value.trimmed().isEmpty())
        return std::nullopt;
    if (!isUsableTestRoot(value)) {
        warnRefusedTestRoot(value);
        return std::nullopt;
    }
    return QDir::cleanPath(value);
}

void AppPaths::applyTestOverridesIfNeeded()
{
    const auto testRoot = testDataRoot();
    if (!testRoot)
        return;
    const QString overrideFolder = ensureDirectory(child(*testRoot, QStringLiteral("NeuralAudio")));
    const auto data = userDataFolder();
    if (!data)
        stopApplication(QString::fromLatin1(missingDataFolderMessage));
    const QString link = child(*data, QStringLiteral("NeuralAudio"));
    removeStaleSymlinkIfNeeded(link, overrideFolder);

    std::error_code code;
    if (fs::exists(fsPath(link), code))
        return;
    ensureDirectory(*data);
    fs::create_directory_symlink(fsPath(overrideFolder), fsPath(link), code);
    if (!code)
        return;
    const QString description = QString::fromLocal8Bit(code.message());
    report({.code = QStringLiteral("test_override_symlink_failed"),
               .message = QStringLiteral("Failed to create NeuralAudio test override symlink"),
               .operation = QStringLiteral("apply_test_overrides"),
               .severity = TrackedError::Severity::critical,
               .underlyingError = underlying(code),
               .extraProperties
               = {{QStringLiteral("target_path"), link}, {QStringLiteral("override_path"), overrideFolder}}},
        "applyTestOverridesIfNeeded()");
    stopApplication(QStringLiteral("Failed to create NeuralAudio test override symlink at %1: %2")
                        .arg(link, description));
}

void AppPaths::setReportHandlerForTesting(ReportHandler handler)
{
    QMutexLocker lock(&hooks().mutex);
    hooks().reportHandler = std::move(handler);
}

void AppPaths::setEventStoreForTesting(DiagnosticsEventStore *store)
{
    QMutexLocker lock(&hooks().mutex);
    hooks().eventStore = store;
}

void AppPaths::resetRootForTesting()
{
    QMutexLocker lock(&rootState().mutex);
    rootState().root.reset();
}

} // namespace murmelo
