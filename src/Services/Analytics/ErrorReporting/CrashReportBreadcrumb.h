#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace murmelo {

// Levels of crash-report events and breadcrumbs.
enum class CrashReportLevel { debug, info, warning, error, fatal };

// A short note on what happened before a report, as the crash-reporting client
// keeps it.
struct CrashReportBreadcrumb {
    CrashReportLevel level = CrashReportLevel::info;
    QString category;
    std::optional<QString> message;
    std::optional<QVariantMap> data;
    QDateTime timestamp;

    bool operator==(const CrashReportBreadcrumb &) const = default;
};

} // namespace murmelo
