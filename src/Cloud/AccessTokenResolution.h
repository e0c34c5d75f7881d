#pragma once

#include "Support/EnumStrings.h"
#include "Support/LogCategory.h"

#include <QString>

#include <functional>
#include <optional>

namespace murmelo {

// The purpose an access token is asked for, written to the log with each request.
enum class AccessTokenResolutionCategory {
    streamToken,
    rewriteReservation,
    finalizeOrClose,
    analyticsActivity
};
template <> struct EnumStrings<AccessTokenResolutionCategory> {
    static constexpr std::array entries {
        EnumEntry {AccessTokenResolutionCategory::streamToken, "stream_token"},
        EnumEntry {AccessTokenResolutionCategory::rewriteReservation, "rewrite_reservation"},
        EnumEntry {AccessTokenResolutionCategory::finalizeOrClose, "finalize_or_close"},
        EnumEntry {AccessTokenResolutionCategory::analyticsActivity, "analytics_activity"},
    };
};

// The category travels as an argument of the token request made for one operation
// (Qt has no task-local values), so concurrent operations never see each other's.
class AccessTokenResolutionDiagnostics {
public:
    AccessTokenResolutionDiagnostics() = delete;

    // "Access token requested: category=<raw>", debug level, network category. The
    // token itself is never logged.
    static void logRequest(AccessTokenResolutionCategory category);

    using Writer = std::function<void(const QString &message, LogLevel level, LogCategory category)>;
    // Where the lines go: the Logger, or a test's capture. GUI thread; empty restores.
    static void setWriterForTesting(Writer writer);
};

} // namespace murmelo
