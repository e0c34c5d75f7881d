#include "Diagnostics/CrashLogDiagnostics.h"

#include "Diagnostics/DiagnosticsPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace murmelo {

namespace {

struct Candidate {
    QString path;
    QDateTime modified; // invalid when it could not be read: sorts as the earliest
};

QString userId()
{
    return QString::number(::getuid());
}

void collectReports(const QString &folder, QList<Candidate> &candidates, QStringList &unreadable)
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isReadable()) {
        unreadable.append(folder);
        return;
    }
    const QDir directory(folder);
    if (!directory.isReadable()) {
        unreadable.append(folder);
        return;
    }
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    bool folderUnreadable = false;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!CrashLogDiagnostics::isCrashReportFile(name))
            continue;
        // systemd-coredump keeps its dumps owned by root and compressed: no report we
        // can show, so the folder is named to the user instead.
        if (CrashLogDiagnostics::isCoreDumpFile(name) || !entry.isReadable()) {
            folderUnreadable = true;
            continue;
        }
        candidates.append({entry.filePath(), entry.lastModified()});
    }
    if (folderUnreadable && !unreadable.contains(folder))
        unreadable.append(folder);
}

QString bulletList(const QString &title, const QStringList &folders)
{
    QStringList lines {title};
    for (const QString &folder : folders)
        lines.append(QStringLiteral("- ") + folder);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool CrashLogDiagnostics::SearchResult::needsSystemAccessHint() const
{
    if (attachedReportURL || !systemHintDirectory)
        return false;
    return std::any_of(checkedSystemURLs.begin(), checkedSystemURLs.end(),
        [this](const QString &folder) { return unreadableURLs.contains(folder); });
}

std::optional<QString> CrashLogDiagnostics::SearchResult::summaryText(qint64 maxBytes) const
{
    if (attachedReportURL) {
        QFile file(*attachedReportURL);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Crash report found but unreadable: ") + file.errorString();
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return QStringLiteral("Crash report found but unreadable: ") + file.errorString();
        if (bytes.size() > maxBytes)
            bytes = bytes.right(maxBytes);
        // Invalid sequences (a cut inside a character) become U+FFFD.
        return QString::fromUtf8(bytes);
    }

    QStringList paragraphs;
    const bool systemUnreadable = std::any_of(checkedSystemURLs.begin(), checkedSystemURLs.end(),
        [this](const QString &f) { return unreadableURLs.contains(f); });
    if (systemHintDirectory && (systemUnreadable || !canReadSystemLocation)) {
        const QString uid = userId();
        paragraphs.append(
            QStringLiteral("Murmelo could not read the system crash report folders directly.\n\n"
                           "Expected system crash report location:\n- ")
            + *systemHintDirectory
            + QStringLiteral("\n\nLook for `*_murmelo.%1.crash` or `core.murmelo.%1.*` near the "
                             "unclean-exit timestamp.")
                  .arg(uid));
    }
    QStringList unreadableContainers;
    for (const QString &folder : checkedContainerURLs) {
        if (unreadableURLs.contains(folder) && !unreadableContainers.contains(folder))
            unreadableContainers.append(folder);
    }
    if (!unreadableContainers.isEmpty())
        paragraphs.append(bulletList(
            QStringLiteral("Container crash log directories not readable:"), unreadableContainers));
    if (!checkedContainerURLs.isEmpty())
        paragraphs.append(
            bulletList(QStringLiteral("Container crash log locations checked:"), checkedContainerURLs));
    if (!checkedSystemURLs.isEmpty())
        paragraphs.append(
            bulletList(QStringLiteral("System crash log locations checked:"), checkedSystemURLs));
    if (paragraphs.isEmpty())
        return std::nullopt;
    return paragraphs.join(QStringLiteral("\n\n"));
}

QStringList CrashLogDiagnostics::defaultContainerDirectories()
{
    return {DiagnosticsPaths::crashReportsFolder(DiagnosticsPaths::folder())};
}

QStringList CrashLogDiagnostics::defaultSystemDirectories()
{
    return {QStringLiteral("/var/crash"), QStringLiteral("/var/lib/systemd/coredump")};
}

CrashLogDiagnostics::SearchResult CrashLogDiagnostics::search(
    const QStringList &containerDirectories, const QStringList &systemDirectories)
{
    SearchResult result;
    QList<Candidate> candidates;
    for (const QString &folder : uniqueByPath(containerDirectories)) {
        result.checkedContainerURLs.append(folder);
        collectReports(folder, candidates, result.unreadableURLs);
    }
    for (const QString &folder : uniqueByPath(systemDirectories)) {
        result.checkedSystemURLs.append(folder);
        const qsizetype unreadableBefore = result.unreadableURLs.size();
        collectReports(folder, candidates, result.unreadableURLs);
        if (result.unreadableURLs.size() == unreadableBefore)
            result.canReadSystemLocation = true;
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (!b.modified.isValid())
            return a.modified.isValid();
        if (!a.modified.isValid())
            return false;
        return a.modified > b.modified;
    });
    if (!candidates.isEmpty())
        result.attachedReportURL = candidates.first().path;
    if (!result.checkedSystemURLs.isEmpty())
        result.systemHintDirectory = result.checkedSystemURLs.first();
    return result;
}

CrashLogDiagnostics::SearchResult CrashLogDiagnostics::search()
{
    return search(defaultContainerDirectories(), defaultSystemDirectories());
}

bool CrashLogDiagnostics::hasCrashReport()
{
    return search().hasAttachedReport();
}

bool CrashLogDiagnostics::isCoreDumpFile(const QString &fileName)
{
    return fileName.startsWith(QStringLiteral("core.murmelo.") + userId() + QLatin1Char('.'));
}

bool CrashLogDiagnostics::isCrashReportFile(const QString &fileName)
{
    if (fileName.startsWith(QLatin1String("Murmelo"))) {
        const QString extension = QFileInfo(fileName).suffix().toLower();
        if (extension == QLatin1String("crash") || extension == QLatin1String("ips")
            || extension == QLatin1String("hang") || extension == QLatin1String("spin"))
            return true;
    }
    if (fileName.endsWith(QStringLiteral("_murmelo.") + userId() + QStringLiteral(".crash")))
        return true;
    return isCoreDumpFile(fileName);
}

QStringList CrashLogDiagnostics::uniqueByPath(const QStringList &folders)
{
    QStringList unique;
    for (const QString &folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        const bool seen = std::any_of(unique.begin(), unique.end(),
            [&clean](const QString &kept) { return QDir::cleanPath(kept) == clean; });
        if (!seen)
            unique.append(folder);
    }
    return unique;
}

} // namespace murmelo
