#pragma once

#include "History/StoreError.h"

#include <QString>

#include <tl/expected.hpp>

struct sqlite3;

namespace murmelo {

// One SQLite connection, closed when the object goes. Calls return SQLite's
// result codes; the *OrThrow forms throw StoreError (used inside the history
// store's units of work, which turn it into a result at their boundary).
class SqliteConnection {
public:
    // Opens with exactly `flags` (SQLITE_OPEN_*). A handle SQLite returns along with
    // a failure is closed before the error is handed back.
    static tl::expected<SqliteConnection, StoreError> open(const QString &path, int flags);

    SqliteConnection(SqliteConnection &&other) noexcept;
    SqliteConnection &operator=(SqliteConnection &&other) noexcept;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;
    ~SqliteConnection();

    sqlite3 *handle() const { return m_handle; }
    const QString &path() const { return m_path; }

    int exec(const QString &sql);
    void execOrThrow(const QString &sql);
    void setBusyTimeout(int milliseconds);
    qint64 changes() const;
    qint64 lastInsertRowID() const;

    StoreError error(int resultCode, const QString &context) const;

private:
    SqliteConnection(sqlite3 *handle, QString path)
        : m_handle(handle)
        , m_path(std::move(path))
    {
    }

    sqlite3 *m_handle = nullptr;
    QString m_path;
};

} // namespace murmelo
