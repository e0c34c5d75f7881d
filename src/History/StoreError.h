#pragma once

#include "Services/Analytics/ErrorReporting/TrackedError.h"

#include <QString>

#include <optional>

struct sqlite3;

namespace murmelo {

// A failure of the history database: SQLite's result code with its texts, the
// system error underneath when there is one, and the file concerned.
struct StoreError {
    QString domain = QStringLiteral("SQLite");
    // SQLite's extended result code, or a code of the store's own domain.
    int code = 0;
    QString description;
    // SQLite's text for the result code.
    std::optional<QString> failureReason;
    std::optional<int> systemErrno;
    std::optional<QString> filePath;

    int primaryCode() const { return code & 0xff; }

    // The file is damaged or is not a database at all.
    bool isCorruption() const;
    // The result code names a failure that is not damage to the file (busy, locked,
    // disk full, read-only, out of memory, ...).
    bool excludesCorruption() const;
    // The database file cannot be found any more.
    bool isMissingFile() const;
    // The file or its folder cannot be written: opened read-only, or refused.
    bool isNotWritable() const;

    UnderlyingError toUnderlyingError() const;

    // The error of the last call on `connection` that returned `resultCode`.
    static StoreError fromSqlite(sqlite3 *connection, int resultCode, const QString &context,
        const std::optional<QString> &path = std::nullopt);
    // An opened database that SQLite could only open for reading.
    static StoreError notWritable(const QString &path);
    // Damage that an integrity check found, with the check's first finding.
    static StoreError damaged(const QString &finding, const QString &path);
    // A failure of the store's own checks (a row that cannot be read, a bookmark
    // that names no file, ...).
    static StoreError history(int code, const QString &description);
};

} // namespace murmelo
