#pragma once

#include "Diagnostics/DiagnosticsAsyncFileWriter.h"
#include "Support/LogSink.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace murmelo {

// The application log of the diagnostics ("app_log.jsonl" in the diagnostics
// folder): every log message of level info and above, redacted, one JSON line each.
// append() returns at once; the redaction and the write happen on the store's queue.
class DiagnosticsAppLogStore : public LogSink {
public:
    static constexpr qint64 maxBytes = 3'145'728;
    static constexpr qsizetype maxMessageLength = 1024;

    // A store writing into `diagnosticsFolder` (tests build their own).
    explicit DiagnosticsAppLogStore(const QString &diagnosticsFolder);
    ~DiagnosticsAppLogStore() override;

    DiagnosticsAppLogStore(const DiagnosticsAppLogStore &) = delete;
    DiagnosticsAppLogStore &operator=(const DiagnosticsAppLogStore &) = delete;

    // The store of the process, writing into the application's diagnostics folder.
    static DiagnosticsAppLogStore &shared();

    void append(const QString &level, const QString &category, const QString &message,
        const QDateTime &timestamp) override;
    // Blocks until every queued record is written (tests, clean exit).
    virtual void flush();

    // The whole file as it is now, without waiting for queued writes; nothing when it
    // is missing or unreadable.
    std::optional<QByteArray> readData() const;
    QString fileURL() const;
    qint64 droppedWrites() const;

    // The message cut to 1024 characters, with content-bearing JSON fields, bearer
    // tokens, e-mail addresses, credential values, three-part tokens, grouped keys,
    // keys of well-known services and user folders (plain, escaped for JSON or
    // percent-encoded) redacted. The level and the category are redacted by the
    // diagnostics logs' rules and cut to 256 characters (DiagnosticsLogText).
    static QString sanitizedMessage(const QString &message);

protected:
    // A store that writes nothing: the base of test doubles, which override append().
    DiagnosticsAppLogStore();

private:
    explicit DiagnosticsAppLogStore(const std::optional<QString> &diagnosticsFolder);

    std::optional<QString> m_folder; // none: the application's diagnostics folder
    std::unique_ptr<DiagnosticsAsyncFileWriter> m_writer;
};

} // namespace murmelo
