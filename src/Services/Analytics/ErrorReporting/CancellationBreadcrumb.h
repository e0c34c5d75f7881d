#pragma once

#include <QString>

namespace murmelo {

class CrashReportingService;

namespace ErrorUtils {

// Leaves one information-level breadcrumb with the message and category for the
// crash-reporting service, which drops it while reporting is off.
void addCancellationBreadcrumb(const QString &message, const QString &category);
void addCancellationBreadcrumb(
    const QString &message, const QString &category, CrashReportingService &service);

} // namespace ErrorUtils

} // namespace murmelo
