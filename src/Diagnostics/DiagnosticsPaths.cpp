#include "Diagnostics/DiagnosticsPaths.h"

#include "Support/AppPaths.h"

namespace murmelo {

QString DiagnosticsPaths::folder()
{
    return AppPaths::murmeloRoot() + QStringLiteral("/Diagnostics");
}

QString DiagnosticsPaths::crashReportsFolder(const QString &diagnosticsFolder)
{
    return diagnosticsFolder + QStringLiteral("/CrashReports");
}

} // namespace murmelo
