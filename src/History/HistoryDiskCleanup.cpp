#include "History/HistoryDiskCleanup.h"

#include "History/AudioReference.h"
#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace murmelo {

namespace {

struct Removal {
    bool removed = false;
    std::error_code error;
};

Removal removeEntry(const QString &path, bool isDirectory)
{
    std::error_code error;
    const std::filesystem::path target(path.toStdString());
    if (isDirectory)
        std::filesystem::remove_all(target, error);
    else
        std::filesystem::remove(target, error);
    return {!error, error};
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QString sanitized(const QString &text, int maxLength = 64)
{
    return sanitizedAnalyticsString(text, QStringLiteral("unknown"), maxLength);
}

// The failure's error code as the report's underlying error and its ns_ fields.
void addErrorFields(AnalyticsProperties &properties, const std::error_code &error)
{
    properties.insert(QStringLiteral("ns_error_domain"), sanitized(QStringLiteral("NSPOSIXErrorDomain"), 96));
    properties.insert(QStringLiteral("ns_error_code"), error.value());
    properties.insert(QStringLiteral("ns_underlying_domain"), sanitized({}, 96));
    properties.insert(QStringLiteral("ns_underlying_code"), 0);
}

UnderlyingError underlying(const std::error_code &error)
{
    return {QStringLiteral("NSPOSIXErrorDomain"), error.value(), QString::fromStdString(error.message())};
}

// A failed removal as the history manager reports it: a retryable warning with the
// system error as its underlying error.
TrackedError removalFailure(const char *code, const char *message, const char *operation,
    const std::error_code &error, const AnalyticsProperties &extra)
{
    return TrackedError::transcription({.code = QString::fromLatin1(code),
        .message = QString::fromLatin1(message),
        .operation = QString::fromLatin1(operation),
        .surface = QStringLiteral("history_manager"),
        .severity = TrackedError::Severity::warning,
        .retryable = true,
        .underlyingError = underlying(error),
        .extraProperties = extra});
}

// Listing without hidden entries; a folder that cannot be listed counts as empty.
QFileInfoList visibleEntries(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

int HistoryDiskCleanup::removeArchivedRecordings(
    const QString &recordingsFolder, const QSet<QString> &protectedSessions, const Report &report)
{
    int removed = 0;
    for (const QFileInfo &entry : visibleEntries(recordingsFolder)) {
        const bool existedBefore = exists(entry.filePath());
        const bool isDirectory = entry.isDir() && !entry.isSymLink();
        if (isDirectory && protectedSessions.contains(entry.fileName()))
            continue;
        if (!isDirectory && entry.suffix().toLower() != QLatin1String("wav"))
            continue;
        const Removal removal = removeEntry(entry.filePath(), isDirectory);
        if (removal.removed) {
            ++removed;
            continue;
        }
        AnalyticsProperties extra;
        extra.insert(QStringLiteral("audio_id"),
            sanitized(
                AudioReference::sessionReference(entry.filePath()).value_or(QStringLiteral("unknown"))));
        extra.insert(QStringLiteral("path"), sanitized(entry.fileName()));
        extra.insert(QStringLiteral("full_path"), sanitized(entry.filePath(), 256));
        extra.insert(QStringLiteral("is_directory"), isDirectory);
        extra.insert(QStringLiteral("file_exists_before_delete"), existedBefore);
        extra.insert(QStringLiteral("file_exists_after_delete"), exists(entry.filePath()));
        extra.insert(QStringLiteral("recordings_root_exists"), exists(recordingsFolder));
        addErrorFields(extra, removal.error);
        report(removalFailure("history_clear_recording_failed",
                   "Failed to remove archived recording during history clear", "clear_history", removal.error,
                   extra),
            "removeArchivedRecordingsFromDisk()");
    }
    if (removed > 0) {
        Logger::debug(QStringLiteral("Cleared %1 archived recording(s) during history clear").arg(removed),
            LogCategory::audio);
    }
    return removed;
}

int HistoryDiskCleanup::removeImportedFiles(const QString &importedFolder, const Report &report)
{
    if (!exists(importedFolder))
        return 0;
    int removed = 0;
    for (const QFileInfo &entry : visibleEntries(importedFolder)) {
        if (entry.isDir() && !entry.isSymLink())
            continue;
        const Removal removal = removeEntry(entry.filePath(), false);
        if (removal.removed) {
            ++removed;
            continue;
        }
        AnalyticsProperties extra;
        extra.insert(QStringLiteral("path"), sanitized(entry.fileName()));
        extra.insert(QStringLiteral("full_path"), sanitized(entry.filePath(), 256));
        extra.insert(QStringLiteral("file_exists_after_delete"), exists(entry.filePath()));
        extra.insert(QStringLiteral("imported_root_exists"), exists(importedFolder));
        addErrorFields(extra, removal.error);
        report(removalFailure("history_clear_imported_failed",
                   "Failed to remove imported audio during history clear", "clear_history", removal.error,
                   extra),
            "removeImportedFilesFromDisk()");
    }
    if (removed > 0) {
        Logger::debug(QStringLiteral("Cleared %1 imported audio file(s) during history clear").arg(removed),
            LogCategory::audio);
    }
    if (exists(importedFolder) && !removeEntry(importedFolder, true).removed)
        Logger::debug(
            QStringLiteral("Unable to remove empty ImportedFiles directory; continuing"), LogCategory::audio);
    return removed;
}

int HistoryDiskCleanup::removeHistoryBackups(const QString &backupsFolder)
{
    int removed = 0;
    const QFileInfoList entries = QDir(backupsFolder)
                                      .entryInfoList({QStringLiteral("MurmeloHistoryBackup-*")},
                                          QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        const Removal removal = removeEntry(entry.filePath(), true);
        if (removal.removed)
            ++removed;
        else
            Logger::warning(QStringLiteral("Could not remove a history backup: %1")
                                .arg(QString::fromStdString(removal.error.message())),
                LogCategory::transcription);
    }
    return removed;
}

bool HistoryDiskCleanup::removeImportedFile(
    const QString &importedFolder, const QString &name, const Report &report)
{
    if (!isPlainName(name))
        return false;
    const QString path = importedFolder + QLatin1Char('/') + name;
    if (!exists(path))
        return false;
    const Removal removal = removeEntry(path, false);
    if (removal.removed) {
        Logger::debug(QStringLiteral("Removed imported audio file ") + name, LogCategory::audio);
        return true;
    }
    AnalyticsProperties extra;
    extra.insert(QStringLiteral("path"), sanitized(name));
    report(removalFailure("history_item_imported_remove_failed",
               "Failed to remove imported audio file for history item", "remove_history_item", removal.error,
               extra),
        "removeImportedFile(named:)");
    return false;
}

bool HistoryDiskCleanup::removeSessionRecording(const QString &recordingsFolder,
    const std::optional<QString> &reference, const QSet<QString> &protectedSessions, const Report &report)
{
    const std::optional<QString> name = AudioReference::sessionName(reference);
    if (!name || !isPlainName(*name) || protectedSessions.contains(*name))
        return false;
    const QString path = recordingsFolder + QLatin1Char('/') + *name;
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink() || !info.isDir())
        return false;
    const Removal removal = removeEntry(path, true);
    if (removal.removed)
        return true;
    AnalyticsProperties extra;
    extra.insert(QStringLiteral("path"), sanitized(*name));
    report(
        removalFailure("history_item_recording_remove_failed",
            "Failed to remove the recording of a history item", "remove_history_item", removal.error, extra),
        "removeSessionRecording");
    return false;
}

} // namespace murmelo
