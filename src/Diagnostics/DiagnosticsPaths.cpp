#include "Diagnostics/DiagnosticsPaths.h"

#include "Support/AppPaths.h"

namespace murmelo {

QString DiagnosticsPaths::folder()
{
    return AppPaths::murmeloRoot() + QStringLiteral("/Diagnostics");
}

QString DiagnosticsPaths::file(const std::optional<QString> &folder, const QString &fileName)
{
    return (folder ? *folder : DiagnosticsPaths::folder()) + QLatin1Char('/') + fileName;
}

std::function<QString()> DiagnosticsPaths::fileProvider(
    const std::optional<QString> &folder, const QString &fileName)
{
    return [folder, fileName, resolved = QString()]() mutable {
        if (resolved.isEmpty())
            resolved = file(folder, fileName);
        return resolved;
    };
}

QString DiagnosticsPaths::crashReportsFolder(const QString &diagnosticsFolder)
{
    return diagnosticsFolder + QStringLiteral("/CrashReports");
}

} // namespace murmelo
