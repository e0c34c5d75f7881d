#include "Cloud/AccessTokenResolution.h"

#include "Support/Logger.h"

namespace murmelo {

namespace {

AccessTokenResolutionDiagnostics::Writer &writer()
{
    static AccessTokenResolutionDiagnostics::Writer current;
    return current;
}

} // namespace

void AccessTokenResolutionDiagnostics::logRequest(AccessTokenResolutionCategory category)
{
    const QString message = QStringLiteral("Access token requested: category=") + enumToString(category);
    if (writer())
        writer()(message, LogLevel::debug, LogCategory::network);
    else
        Logger::debug(message, LogCategory::network);
}

void AccessTokenResolutionDiagnostics::setWriterForTesting(Writer replacement)
{
    writer() = std::move(replacement);
}

} // namespace murmelo
