#pragma once

#include "App/PerfBenchmarkConfig.h"

#include <QString>

#include <variant>

namespace murmelo {

// The one maintenance or diagnostic job a command line asks for. Two routes are
// equal when they are the same case with equal payloads.
struct CLIRoute {
    struct NativeITNSmoke {
        QString input;
        bool operator==(const NativeITNSmoke &) const = default;
    };
    struct PerfBenchmark {
        PerfBenchmarkConfig config;
        bool operator==(const PerfBenchmark &) const = default;
    };
    struct PerfBenchmarkUsageError {
        QString message;
        qint64 exitCode = 2;
        bool operator==(const PerfBenchmarkUsageError &) const = default;
    };
    struct ExportDiagnostics {
        bool operator==(const ExportDiagnostics &) const = default;
    };
    struct StartupBootstrapSmoke {
        bool operator==(const StartupBootstrapSmoke &) const = default;
    };
    struct SentryTest {
        bool operator==(const SentryTest &) const = default;
    };

    using Value = std::variant<NativeITNSmoke, PerfBenchmark, PerfBenchmarkUsageError, ExportDiagnostics,
        StartupBootstrapSmoke, SentryTest>;
    Value value;

    static CLIRoute nativeITNSmoke(QString input) { return {NativeITNSmoke {std::move(input)}}; }
    static CLIRoute perfBenchmark(PerfBenchmarkConfig config) { return {PerfBenchmark {std::move(config)}}; }
    static CLIRoute perfBenchmarkUsageError(QString message, qint64 exitCode)
    {
        return {PerfBenchmarkUsageError {std::move(message), exitCode}};
    }
    static CLIRoute exportDiagnostics() { return {ExportDiagnostics {}}; }
    static CLIRoute startupBootstrapSmoke() { return {StartupBootstrapSmoke {}}; }
    static CLIRoute sentryTest() { return {SentryTest {}}; }

    bool operator==(const CLIRoute &) const = default;
};

} // namespace murmelo
