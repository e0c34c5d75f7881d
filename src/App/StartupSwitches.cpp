#include "App/StartupSwitches.h"

#include "Platform/ProcessInfo.h"

namespace murmelo {

StartupSwitches StartupSwitches::read(const ProcessSnapshot &process)
{
    StartupSwitches switches;
    switches.fakeDownloadBase
        = !process.environment.value(QStringLiteral("MURMELO_FAKE_DOWNLOAD_BASE_URL")).trimmed().isEmpty();
    switches.fastLanguageModelSelfTest = e2eOnlyMode(process.arguments) == QStringLiteral("llm_fast_model");
    return switches;
}

std::optional<QString> StartupSwitches::e2eOnlyMode(const QStringList &arguments)
{
    const qsizetype index = arguments.indexOf(QStringLiteral("-MURMELO_E2E_ONLY"));
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(index + 1).trimmed().toLower();
}

} // namespace murmelo
