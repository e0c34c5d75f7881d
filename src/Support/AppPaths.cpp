#include "Support/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

namespace fs = std::filesystem;

namespace {

const char *const missingDataFolderMessage
    = "Application Support directory unavailable; Murmelo cannot continue.";

constexpr int labelLength = 96;
constexpr int fullPathLength = 256;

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

PathsIssue::Cause cause(const std::error_code &code)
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
    PathsIssue issue;
    const char *function;
};

std::atomic<PathsIssueSink *> &installedSink()
{
    static std::atomic<PathsIssueSink *> sink {nullptr};
    return sink;
}

// While the root is being resolved its lock is held; reports raised then are kept
// here and sent after the lock is released, because the reporter's own file
// stores ask for the root.
thread_local std::vector<PendingReport> *deferredReports = nullptr;

void writeStandardError(const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

void send(const PathsIssue &issue, const char *function)
{
    if (PathsIssueSink *sink = installedSink().load(std::memory_order_acquire)) {
        sink->report(issue, function);
        return;
    }
    // No reporter in this program: the issue still reaches a person.
    writeStandardError(QStringLiteral("Murmelo data folders: %1 (%2) in %3")
                           .arg(issue.message, issue.code, QString::fromLatin1(function)));
}

void report(const PathsIssue &issue, const char *function)
{
    if (deferredReports)
        deferredReports->push_back({issue, function});
    else
        send(issue, function);
}

void recordEvent(const QString &name, const QList<std::pair<QString, QString>> &fields)
{
    if (PathsIssueSink *sink = installedSink().load(std::memory_order_acquire))
        sink->recordEvent(name, fields);
}

// --- Unavailable links -------------------------------------------------------

// The links reported as unavailable, so a folder asked for on every call is reported
// once while its destination stays missing (and again if it goes missing again).
struct ReportedLinks {
    QMutex mutex;
    QSet<QString> paths;
};

ReportedLinks &reportedLinks()
{
    static auto *links = new ReportedLinks;
    return *links;
}

bool markLinkReported(const QString &link)
{
    ReportedLinks &links = reportedLinks();
    QMutexLocker lock(&links.mutex);
    if (links.paths.contains(link))
        return false;
    links.paths.insert(link);
    return true;
}

void forgetReportedLinksUnder(const QString &path)
{
    ReportedLinks &links = reportedLinks();
    QMutexLocker lock(&links.mutex);
    if (links.paths.isEmpty())
        return;
    for (auto it = links.paths.begin(); it != links.paths.end();) {
        if (path == *it || path.startsWith(*it + QLatin1Char('/')))
            it = links.paths.erase(it);
        else
            ++it;
    }
}

// The first component of the path, from the top, that is a symbolic link whose
// destination is missing; none when every existing component resolves.
std::optional<QString> firstDanglingLink(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    qsizetype next = cleaned.startsWith(QLatin1Char('/')) ? 1 : 0;
    while (next <= cleaned.size()) {
        qsizetype slash = cleaned.indexOf(QLatin1Char('/'), next);
        if (slash < 0)
            slash = cleaned.size();
        const QString prefix = cleaned.left(slash);
        next = slash + 1;
        struct stat linkInfo { };
        if (::lstat(QFile::encodeName(prefix).constData(), &linkInfo) != 0)
            return std::nullopt; // nothing more exists on the way
        if (!S_ISLNK(linkInfo.st_mode))
            continue;
        struct stat targetInfo { };
        if (::stat(QFile::encodeName(prefix).constData(), &targetInfo) != 0 && errno == ENOENT)
            return prefix;
    }
    return std::nullopt;
}

tl::unexpected<AppPathsError> linkUnavailable(const QString &link)
{
    const QString destination = AppPaths::symlinkDestination(link).value_or(QString());
    if (markLinkReported(link)) {
        report({.code = QStringLiteral("data_folder_link_unavailable"),
                   .message = QStringLiteral("Data folder link points to a missing destination"),
                   .operation = QStringLiteral("ensure_directory"),
                   .severity = PathsIssue::Severity::error,
                   .retryable = true,
                   .properties = {{QStringLiteral("path"), link, fullPathLength},
                       {QStringLiteral("destination"), destination, fullPathLength}}},
            "ensureDirectory(_:)");
    }
    return fail(AppPathsErrorKind::linkDestinationMissing,
        QStringLiteral("The folder \u201c%1\u201d is a link to \u201c%2\u201d, which is not available now. "
                       "Connect the disk that holds it, then try again. (data_folder_link_unavailable)")
            .arg(lastComponent(link), destination),
        QStringLiteral("link %1 -> %2 (missing)").arg(link, destination));
}

// --- Making folders ----------------------------------------------------------

constexpr mode_t privateFolderMode = S_IRWXU;

// Makes every missing folder on the way owner-only. An existing folder is left as
// it is: only the ones made here are ours to restrict.
std::error_code createPrivateDirectories(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    qsizetype next = encoded.startsWith('/') ? 1 : 0;
    while (next <= encoded.size()) {
        qsizetype slash = encoded.indexOf('/', next);
        if (slash < 0)
            slash = encoded.size();
        const QByteArray prefix = encoded.left(slash);
        next = slash + 1;
        if (::mkdir(prefix.constData(), privateFolderMode) == 0 || errno == EEXIST)
            continue;
        return std::error_code(errno, std::system_category());
    }
    std::error_code code;
    if (!fs::is_directory(fsPath(path), code) && !code)
        code = std::make_error_code(std::errc::not_a_directory);
    return code;
}

// The root holds the user's recordings and history: whatever made it, only its
// owner may look inside.
void restrictRoot(const QString &root)
{
    struct stat info { };
    const QByteArray encoded = QFile::encodeName(root);
    if (::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    if (::chmod(encoded.constData(), info.st_mode & S_IRWXU) == 0)
        return;
    const std::error_code code(errno, std::system_category());
    report({.code = QStringLiteral("restrict_data_folder_failed"),
               .message = QStringLiteral("Failed to make the data folder owner-only"),
               .operation = QStringLiteral("resolve_app_support"),
               .severity = PathsIssue::Severity::error,
               .cause = cause(code),
               .properties = {{QStringLiteral("path"), lastComponent(root), labelLength}}},
        "AppPaths.murmeloRoot");
}

// --- Stopping --------------------------------------------------------------

[[noreturn]] void stopApplication(const QString &message)
{
    std::fflush(stdout);
    writeStandardError(message);
    // No exit handlers: other threads may still be running, and static objects
    // torn down under them would crash instead of stopping cleanly.
    std::_Exit(AppPaths::stopExitStatus);
}

// --- The root ----------------------------------------------------------------

struct RootState {
    QMutex mutex;
    std::optional<QString> root;
    // Set once the root turned out unusable: every later use stops with it.
    std::optional<QString> stopMessage;
};

RootState &rootState()
{
    static auto *state = new RootState;
    return *state;
}

struct RootResolution {
    std::optional<QString> root;
    QString stopMessage; // when there is no root
};

RootResolution resolveRoot()
{
    std::optional<QString> location;
    if (const auto testRoot = AppPaths::testDataRoot())
        location = *testRoot;
    else if (const auto data = userDataFolder())
        location = child(*data, QStringLiteral("Murmelo"));
    if (!location)
        return {std::nullopt, QString::fromLatin1(missingDataFolderMessage)};
    const auto ensured = AppPaths::ensureDirectory(*location);
    if (!ensured && ensured.error().kind == AppPathsErrorKind::linkDestinationMissing) {
        // Starting on an empty local folder would hide the user's history and put
        // new recordings where they will not be looked for once the disk is back.
        return {std::nullopt,
            QStringLiteral("Murmelo's data folder is not available now: %1; Murmelo cannot continue.")
                .arg(ensured.error().details)};
    }
    restrictRoot(*location);
    return {location, {}};
}

[[noreturn]] void stopForMissingDataFolder(const QString &message)
{
    report({.code = QStringLiteral("app_support_unavailable"),
               .message = QStringLiteral("Application Support directory unavailable; refusing to fall back"),
               .operation = QStringLiteral("resolve_app_support"),
               .severity = PathsIssue::Severity::critical},
        "AppPaths.murmeloRoot");
    recordEvent(QStringLiteral("app_support_unavailable"),
        {{QStringLiteral("operation"), QStringLiteral("resolve_app_support")}});
    stopApplication(message);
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
    writeStandardError(
        QStringLiteral("MURMELO_TEST_DATA_ROOT ignored: \"%1\" is not an absolute path without "
                       "\"..\" components.")
            .arg(value));
}

// --- Data folders ------------------------------------------------------------

QString folderLocation(AppFolder folder)
{
    switch (folder) {
    case AppFolder::recordings:
        return child(AppPaths::murmeloRoot(), QStringLiteral("Recordings"));
    case AppFolder::importedFiles:
        return child(AppPaths::murmeloRoot(), QStringLiteral("ImportedFiles"));
    case AppFolder::database:
        return child(AppPaths::murmeloRoot(), QStringLiteral("Database"));
    case AppFolder::journals:
        return child(AppPaths::murmeloRoot(), QStringLiteral("Journals"));
    case AppFolder::autoDictionaryHelper:
        return child(AppPaths::murmeloRoot(), QStringLiteral("AutoDictionaryHelper"));
    case AppFolder::whisperRuntimeModels:
        return child(AppPaths::murmeloRoot(), QStringLiteral("WhisperRuntime"));
    case AppFolder::whisperRuntimeHubModels:
        return child(child(child(folderLocation(AppFolder::whisperRuntimeModels), QStringLiteral("Models")),
                         QLatin1String(AppPaths::whisperHubOrganisation)),
            QLatin1String(AppPaths::whisperHubRepository));
    case AppFolder::whisperRuntimeTokenizers:
        return child(folderLocation(AppFolder::whisperRuntimeModels), QStringLiteral("Tokenizers"));
    case AppFolder::neuralAudioModels:
        if (const auto testRoot = AppPaths::testDataRoot())
            return child(*testRoot, QStringLiteral("NeuralAudio"));
        return child(QFileInfo(AppPaths::murmeloRoot()).absolutePath(), QStringLiteral("NeuralAudio"));
    }
    return {};
}

// The folder a folder lives in when that one is ensured first.
std::optional<AppFolder> enclosingFolder(AppFolder folder)
{
    switch (folder) {
    case AppFolder::whisperRuntimeHubModels:
    case AppFolder::whisperRuntimeTokenizers:
        return AppFolder::whisperRuntimeModels;
    default:
        return std::nullopt;
    }
}

// The accessors' contract: the location whatever happened; the look-up has
// reported any failure.
QString ensuredLocation(AppFolder folder)
{
    const auto found = AppPaths::lookUp(folder);
    return found ? *found : folderLocation(folder);
}

} // namespace

QString AppPaths::murmeloRoot()
{
    RootState &state = rootState();
    std::vector<PendingReport> pending;
    RootResolution resolution;
    {
        QMutexLocker lock(&state.mutex);
        if (state.root)
            return *state.root;
        if (state.stopMessage)
            stopApplication(*state.stopMessage);
        deferredReports = &pending;
        resolution = resolveRoot();
        deferredReports = nullptr;
        state.root = resolution.root;
        if (!resolution.root)
            state.stopMessage = resolution.stopMessage;
    }
    for (const PendingReport &entry : pending)
        send(entry.issue, entry.function);
    if (!resolution.root)
        stopForMissingDataFolder(resolution.stopMessage);
    return *resolution.root;
}

Result<QString, AppPathsErrorKind> AppPaths::lookUp(AppFolder folder)
{
    if (const auto enclosing = enclosingFolder(folder)) {
        if (auto outer = lookUp(*enclosing); !outer)
            return outer;
    }
    return ensureDirectory(folderLocation(folder));
}

QString AppPaths::recordingsDirectory()
{
    return ensuredLocation(AppFolder::recordings);
}

QString AppPaths::importedFilesDirectory()
{
    return ensuredLocation(AppFolder::importedFiles);
}

QString AppPaths::databaseURL()
{
    return child(ensuredLocation(AppFolder::database), QStringLiteral("murmelo.sqlite"));
}

QString AppPaths::recordingJournalURL()
{
    return child(ensuredLocation(AppFolder::journals), QStringLiteral("recording-journal.json"));
}

QString AppPaths::autoDictionaryHelperDirectory()
{
    return ensuredLocation(AppFolder::autoDictionaryHelper);
}

QString AppPaths::whisperRuntimeModelsDirectory()
{
    return ensuredLocation(AppFolder::whisperRuntimeModels);
}

QString AppPaths::whisperRuntimeHubModelsDirectory()
{
    return ensuredLocation(AppFolder::whisperRuntimeHubModels);
}

QString AppPaths::whisperRuntimeTokenizersDirectory()
{
    return ensuredLocation(AppFolder::whisperRuntimeTokenizers);
}

QString AppPaths::neuralAudioModelsDirectory()
{
    return ensuredLocation(AppFolder::neuralAudioModels);
}

QString AppPaths::neuralAudioModelPath(SpeechModelSelection selection)
{
    return child(
        child(neuralAudioModelsDirectory(), QStringLiteral("Models")), primaryRepoFolderName(selection));
}

QString AppPaths::neuralAudioModelDirectory(SpeechModelSelection selection)
{
    const QString path = neuralAudioModelPath(selection);
    ensureDirectory(path);
    return path;
}

Result<QString, AppPathsErrorKind> AppPaths::ensureDirectory(const QString &path)
{
    std::error_code code;
    const fs::file_status status = fs::status(fsPath(path), code);
    if (fs::is_directory(status)) {
        forgetReportedLinksUnder(QDir::cleanPath(path));
        return path;
    }
    if (const auto link = firstDanglingLink(path))
        return linkUnavailable(*link);
    const QList<PathsIssue::Property> properties {{QStringLiteral("path"), lastComponent(path), labelLength}};
    if (fs::exists(status)) {
        report({.code = QStringLiteral("expected_directory_found_file"),
                   .message = QStringLiteral("Expected directory but found file"),
                   .operation = QStringLiteral("ensure_directory"),
                   .severity = PathsIssue::Severity::error,
                   .properties = properties},
            "ensureDirectory(_:)");
        return fail(AppPathsErrorKind::notAFolder,
            QStringLiteral("Murmelo expected a folder at \u201c%1\u201d but found a file there. "
                           "(expected_directory_found_file)")
                .arg(path));
    }
    code = createPrivateDirectories(path);
    if (code) {
        report({.code = QStringLiteral("create_directory_failed"),
                   .message = QStringLiteral("Failed to create directory"),
                   .operation = QStringLiteral("ensure_directory"),
                   .severity = PathsIssue::Severity::error,
                   .retryable = true,
                   .cause = cause(code),
                   .properties = properties},
            "ensureDirectory(_:)");
        return fail(AppPathsErrorKind::cannotCreate,
            QStringLiteral(
                "Murmelo could not create the folder \u201c%1\u201d: %2. (create_directory_failed)")
                .arg(path, QString::fromLocal8Bit(code.message())));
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
    report({.code = QStringLiteral("remove_stale_symlink_failed"),
               .message = QStringLiteral("Failed to remove stale symlink"),
               .operation = QStringLiteral("repair_app_support_path"),
               .severity = PathsIssue::Severity::error,
               .retryable = true,
               .cause = cause(code),
               .properties = {{QStringLiteral("path"), path, fullPathLength},
                   {QStringLiteral("destination"), standardised, fullPathLength}}},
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
    const QString overrideFolder = child(*testRoot, QStringLiteral("NeuralAudio"));
    ensureDirectory(overrideFolder);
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
               .severity = PathsIssue::Severity::critical,
               .cause = cause(code),
               .properties
               = {{QStringLiteral("target_path"), link}, {QStringLiteral("override_path"), overrideFolder}}},
        "applyTestOverridesIfNeeded()");
    stopApplication(QStringLiteral("Failed to create NeuralAudio test override symlink at %1: %2")
                        .arg(link, description));
}

PathsIssueSink *AppPaths::installIssueSink(PathsIssueSink *sink)
{
    return installedSink().exchange(sink, std::memory_order_acq_rel);
}

void AppPaths::resetRootForTesting()
{
    {
        QMutexLocker lock(&rootState().mutex);
        rootState().root.reset();
        rootState().stopMessage.reset();
    }
    QMutexLocker lock(&reportedLinks().mutex);
    reportedLinks().paths.clear();
}

} // namespace murmelo
