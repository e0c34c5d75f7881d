#pragma once

#include "Settings/SpeechModelSelection.h"

#include <QString>
#include <QStringList>
#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// What "--perf-benchmark <path-to-wav>" and its options ask the transcription
// benchmark to do. Numbers that do not parse or are out of range fall back to their
// defaults silently; only a missing value or an unknown model is an error.
struct PerfBenchmarkConfig {
    // A request the benchmark cannot run; shown to the user, who gets exit status 2.
    struct ParseError {
        enum class Case { invalidModel, missingValue, missingAudioPath };

        Case kind = Case::missingAudioPath;
        // The text given after "--model", or the option flag lacking its value.
        QString payload;

        static ParseError invalidModel(QString text) { return {Case::invalidModel, std::move(text)}; }
        static ParseError missingValue(QString flag) { return {Case::missingValue, std::move(flag)}; }
        static ParseError missingAudioPath() { return {Case::missingAudioPath, {}}; }

        QString message() const;
        qint64 exitCode() const { return 2; }

        bool operator==(const ParseError &) const = default;
    };

    using ParseResult = tl::expected<PerfBenchmarkConfig, ParseError>;

    static constexpr qint64 defaultIterations = 30;
    static constexpr qint64 defaultWarmupIterations = 1;

    QString audioPath;
    qint64 iterations = defaultIterations;
    qint64 warmupIterations = defaultWarmupIterations;
    bool verbose = false;
    std::optional<SpeechModelSelection> modelSelection;
    // Canonical dictionary lines ("term" or "term: alias, alias").
    QStringList dictionaryLines;
    std::optional<QString> jsonlOutputPath;

    bool operator==(const PerfBenchmarkConfig &) const = default;

    // The whole argument list, program path first. Nothing when no argument is
    // "--perf-benchmark"; otherwise a configuration or the first error found.
    static std::optional<ParseResult> parse(const QStringList &arguments);
    // The argument after the first occurrence of the flag; nothing when the flag is
    // absent; missingValue when it is last or followed by another "--" option.
    static tl::expected<std::optional<QString>, ParseError> optionValue(
        const QString &flag, const QStringList &arguments);
    // Every "--dictionary" line and every piece of every "--dictionary-terms" list, in
    // argument order, in canonical form.
    static tl::expected<QStringList, ParseError> collectDictionaryLines(const QStringList &arguments);
};

} // namespace murmelo
