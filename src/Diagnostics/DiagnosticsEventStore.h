#pragma once

#include "Diagnostics/DiagnosticsAsyncFileWriter.h"
#include "Diagnostics/DiagnosticsJSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace murmelo {

class Clock;

// The diagnostics event log ("events.jsonl"): named moments in the life of the
// application with a few scalar fields, one JSON line each. record() returns at
// once; the write happens on the store's own queue.
class DiagnosticsEventStore {
public:
    static constexpr qint64 maxBytes = 2'097'152;

    // A store writing into `diagnosticsFolder`, stamping events recorded without a
    // time with `clock` (the wall clock when none is given). Tests build their own.
    explicit DiagnosticsEventStore(const QString &diagnosticsFolder);
    DiagnosticsEventStore(const QString &diagnosticsFolder, const Clock &clock);
    virtual ~DiagnosticsEventStore();

    DiagnosticsEventStore(const DiagnosticsEventStore &) = delete;
    DiagnosticsEventStore &operator=(const DiagnosticsEventStore &) = delete;

    // The store of the process, writing into the application's diagnostics folder.
    static DiagnosticsEventStore &shared();

    // An invalid timestamp (the default) stands for the moment of the call.
    virtual void record(
        const QString &name, const DiagnosticsFields &fields, const QDateTime &timestamp = {});
    // Blocks until every queued record is written (tests, clean exit).
    virtual void flush();

    // The whole file as it is now, without waiting for queued writes; nothing when it
    // is missing or unreadable.
    std::optional<QByteArray> readAll() const;
    QString fileURL() const;
    qint64 droppedWrites() const;

    // The fields as they are stored, at most 64 in key order: string values under keys
    // that name dictated or copied text, prompts or credentials become "[redacted]";
    // other strings are redacted and cut to 256 characters, keys redacted and cut to 64
    // (DiagnosticsLogText). The event name is redacted and cut to 256 characters.
    static DiagnosticsFields protectedFields(const DiagnosticsFields &fields);

protected:
    // A store that writes nothing: the base of test doubles, which override record().
    DiagnosticsEventStore();

private:
    DiagnosticsEventStore(const std::optional<QString> &diagnosticsFolder, const Clock *clock);

    const Clock *m_clock = nullptr;
    std::optional<QString> m_folder; // none: the application's diagnostics folder
    std::unique_ptr<DiagnosticsAsyncFileWriter> m_writer;
};

} // namespace murmelo
