#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// Finds the newest crash report of this application: our own reports in the
// diagnostics folder, and the reports a distribution's crash tools keep for this
// user (apport's "/var/crash", systemd-coredump's folder). It records which folders
// it looked in and which it could not read, and turns that into text for a
// diagnostics bundle. Stateless; reads the disk on the caller's thread.
class CrashLogDiagnostics {
public:
    struct SearchResult {
        std::optional<QString> attachedReportURL;
        QStringList checkedContainerURLs;
        QStringList checkedSystemURLs;
        QStringList unreadableURLs;
        std::optional<QString> systemHintDirectory;
        bool canReadSystemLocation = false;

        bool hasAttachedReport() const { return attachedReportURL.has_value(); }
        // No report, and some system folder could not be read.
        bool needsSystemAccessHint() const;
        // The end of the report (its last `maxBytes` bytes), or where it should be;
        // nothing when there is nothing to say.
        std::optional<QString> summaryText(qint64 maxBytes) const;

        bool operator==(const SearchResult &) const = default;
    };

    static constexpr qint64 bundleSummaryBytes = 262'144;

    // Our own crash reports: "CrashReports" in the diagnostics folder.
    static QStringList defaultContainerDirectories();
    // Where the distribution's crash tools put this user's reports.
    static QStringList defaultSystemDirectories();

    static SearchResult search(const QStringList &containerDirectories, const QStringList &systemDirectories);
    static SearchResult search();
    static bool hasCrashReport();

    // Our own reports: a name beginning with "Murmelo" and the extension crash, ips,
    // hang or spin (any case). Apport's: "<path_of_program>_murmelo.<uid>.crash".
    // systemd-coredump's: "core.murmelo.<uid>.…" (root-owned and compressed, so it
    // counts as an unreadable report: its folder is named, the dump never attached).
    static bool isCrashReportFile(const QString &fileName);
    static bool isCoreDumpFile(const QString &fileName);

    // The folders without repeats, the first occurrence kept.
    static QStringList uniqueByPath(const QStringList &folders);
};

} // namespace murmelo
