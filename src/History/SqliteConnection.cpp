#include "History/SqliteConnection.h"

#include <sqlite3.h>

#include <utility>

namespace murmelo {

tl::expected<SqliteConnection, StoreError> SqliteConnection::open(const QString &path, int flags)
{
    sqlite3 *handle = nullptr;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        StoreError error
            = StoreError::fromSqlite(handle, result, QStringLiteral("Opening the database failed"), path);
        if (handle)
            sqlite3_close(handle);
        return tl::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(handle, 1);
    return SqliteConnection(handle, path);
}

SqliteConnection::SqliteConnection(SqliteConnection &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_path(std::move(other.m_path))
{
}

SqliteConnection &SqliteConnection::operator=(SqliteConnection &&other) noexcept
{
    if (this != &other) {
        if (m_handle)
            sqlite3_close(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

SqliteConnection::~SqliteConnection()
{
    if (m_handle)
        sqlite3_close(m_handle);
}

int SqliteConnection::exec(const QString &sql)
{
    return sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

void SqliteConnection::execOrThrow(const QString &sql)
{
    const int result = exec(sql);
    if (result != SQLITE_OK)
        throw error(result, QStringLiteral("Statement failed"));
}

void SqliteConnection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_handle, milliseconds);
}

qint64 SqliteConnection::changes() const
{
    return sqlite3_changes64(m_handle);
}

qint64 SqliteConnection::lastInsertRowID() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

StoreError SqliteConnection::error(int resultCode, const QString &context) const
{
    return StoreError::fromSqlite(m_handle, resultCode, context, m_path);
}

} // namespace murmelo
