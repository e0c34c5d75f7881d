#pragma once

#include "Diagnostics/DiagnosticsAsyncFileWriter.h"
#include "Diagnostics/DiagnosticsJSONValue.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace murmelo {

// The diagnostics error log ("errors.jsonl"): one JSON line per reported error.
// ErrorReporter::report() is its only writer; record() returns at once.
class DiagnosticsErrorStore {
public:
    static constexpr qint64 maxBytes = 4'194'304;
    static constexpr qsizetype maxExtraKeyLength = 64;

    // A store writing into `diagnosticsFolder` (tests build their own).
    explicit DiagnosticsErrorStore(const QString &diagnosticsFolder);
    virtual ~DiagnosticsErrorStore();

    DiagnosticsErrorStore(const DiagnosticsErrorStore &) = delete;
    DiagnosticsErrorStore &operator=(const DiagnosticsErrorStore &) = delete;

    // The store of the process, writing into the application's diagnostics folder.
    static DiagnosticsErrorStore &shared();

    virtual void record(const TrackedError &error, const QDateTime &timestamp);
    // Blocks until every queued record is written (tests, clean exit).
    virtual void flush();

    // The whole file as it is now, without waiting for queued writes; nothing when it
    // is missing or unreadable.
    std::optional<QByteArray> readAll() const;
    QString fileURL() const;
    qint64 droppedWrites() const;

    // One line: ts, trace_id, domain, code, message, operation, surface, severity,
    // retryable, message_id and underlying_error when present, and extra. Every text
    // is redacted and cut (DiagnosticsLogText): messages and descriptions to 1024
    // characters, the other texts to 256.
    static DiagnosticsRecord makeRecord(const TrackedError &error, const QString &timestamp);

    // The extra properties that may be kept, at most 64 in key order: keys naming
    // transcripts, audio, payloads, raw data, prompts or the clipboard, and keys longer
    // than 64 characters, are left out, as are values with no diagnostics form; strings
    // under transcript-like or credential-like keys become "[redacted]"; other strings
    // and the keys are redacted, strings cut to 256 characters.
    static DiagnosticsFields sanitizedExtra(const AnalyticsProperties &extra);

protected:
    // A store that writes nothing: the base of test doubles, which override record().
    DiagnosticsErrorStore();

private:
    explicit DiagnosticsErrorStore(const std::optional<QString> &diagnosticsFolder);

    std::optional<QString> m_folder; // none: the application's diagnostics folder
    std::unique_ptr<DiagnosticsAsyncFileWriter> m_writer;
};

} // namespace murmelo
