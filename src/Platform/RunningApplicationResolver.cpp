#include "Platform/RunningApplicationResolver.h"

namespace murmelo {

namespace {

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

RunningApplicationResolver::RunningApplicationResolver(std::shared_ptr<DesktopEntryIndex> index)
    : m_index(std::move(index))
{
}

RunningApplication RunningApplicationResolver::resolve(const DesktopWindow &window)
{
    RunningApplication application;
    application.processIdentifier = window.processIdentifier;
    if (const auto entry = m_index ? m_index->entryForWindow(window) : std::nullopt) {
        application.bundleIdentifier = entry->id;
        application.localizedName = entry->name;
        application.bundleName = entry->untranslatedName;
        application.executableName = nonEmpty(entry->executableName());
        application.bundlePath = entry->path;
        return application;
    }
    if (window.applicationId)
        application.bundleIdentifier = nonEmpty(window.applicationId->trimmed());
    application.localizedName = nonEmpty(window.wmClassName);
    application.executableName = nonEmpty(window.wmClassInstance);
    return application;
}

} // namespace murmelo
