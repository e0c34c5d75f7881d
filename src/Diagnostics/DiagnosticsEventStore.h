#pragma once

#include "Diagnostics/DiagnosticsAsyncFileWriter.h"
#include "Diagnostics/DiagnosticsJSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace murmelo {

class Clock;

// The diagnostics event log ("events.jsonl"): named moments in the life of the
// application with a few scalar fields, one JSON line each. record() returns at
// once; the write happens on the store's own queue.
class DiagnosticsEventStore {
public:
    static constexpr qint64 maxBytes = 2'097'152;

    // A store writing into `diagnosticsFolder`, stamping events without a time with
    // `clock` when one is given (tests build their own).
    explicit DiagnosticsEventStore(const QString &diagnosticsFolder);
    DiagnosticsEventStore(const QString &diagnosticsFolder, const Clock &clock);

    // The store of the process, writing into the application's diagnostics folder.
    static DiagnosticsEventStore &shared();

    // An invalid timestamp stands for the moment of the call.
    void record(const QString &name, const DiagnosticsFields &fields, const QDateTime &timestamp = {});
    // Blocks until every queued record is written (tests, clean exit).
    void flush();

    // The whole file as it is now, without waiting for queued writes; nothing when it
    // is missing or unreadable.
    std::optional<QByteArray> readAll() const;
    QString fileURL() const { return m_fileURL; }
    qint64 droppedWrites() const { return m_writer.droppedWrites(); }

    // The fields as they are stored: string values under keys that name dictated or
    // copied text, prompts or credentials become "[redacted]", and e-mail addresses,
    // credentials and key-like tokens inside other strings are redacted.
    static DiagnosticsFields protectedFields(const DiagnosticsFields &fields);

private:
    DiagnosticsEventStore(const QString &diagnosticsFolder, const Clock *clock);

    const Clock *const m_clock; // the wall clock when none was given
    const QString m_fileURL;
    DiagnosticsAsyncFileWriter m_writer;
};

} // namespace murmelo
