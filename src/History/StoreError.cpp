#include "History/StoreError.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace murmelo {

bool StoreError::isCorruption() const
{
    if (domain != QLatin1String("SQLite"))
        return false;
    return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB;
}

bool StoreError::excludesCorruption() const
{
    if (domain != QLatin1String("SQLite"))
        return false;
    switch (primaryCode()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
    case SQLITE_AUTH:
    case SQLITE_NOLFS:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISUSE:
        return true;
    default:
        return false;
    }
}

bool StoreError::isMissingFile() const
{
    if (domain != QLatin1String("SQLite"))
        return false;
    return primaryCode() == SQLITE_CANTOPEN || code == SQLITE_READONLY_DBMOVED
        || (systemErrno && *systemErrno == ENOENT);
}

bool StoreError::isNotWritable() const
{
    if (domain != QLatin1String("SQLite"))
        return false;
    if (primaryCode() == SQLITE_READONLY || primaryCode() == SQLITE_PERM)
        return code != SQLITE_READONLY_DBMOVED;
    return primaryCode() == SQLITE_CANTOPEN && systemErrno
        && (*systemErrno == EACCES || *systemErrno == EPERM || *systemErrno == EROFS);
}

UnderlyingError StoreError::toUnderlyingError() const
{
    return UnderlyingError {domain, code, description};
}

StoreError StoreError::fromSqlite(
    sqlite3 *connection, int resultCode, const QString &context, const std::optional<QString> &path)
{
    StoreError error;
    error.code = resultCode;
    QString message;
    if (connection) {
        error.code = sqlite3_extended_errcode(connection);
        if ((error.code & 0xff) != (resultCode & 0xff))
            error.code = resultCode;
        message = QString::fromUtf8(sqlite3_errmsg(connection));
        // The system error is meaningful only for failures of the file itself.
        const int primary = error.code & 0xff;
        const int systemError = sqlite3_system_errno(connection);
        if (systemError != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN))
            error.systemErrno = systemError;
    }
    error.failureReason = QString::fromUtf8(sqlite3_errstr(error.code));
    if (message.isEmpty())
        message = *error.failureReason;
    error.description = context.isEmpty() ? message : context + QStringLiteral(": ") + message;
    error.filePath = path;
    return error;
}

StoreError StoreError::notWritable(const QString &path)
{
    StoreError error;
    error.code = SQLITE_READONLY;
    error.failureReason = QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY));
    error.description = QStringLiteral(
        "The history database can only be read: the file or its folder does not allow writing");
    error.filePath = path;
    return error;
}

StoreError StoreError::damaged(const QString &finding, const QString &path)
{
    StoreError error;
    error.code = SQLITE_CORRUPT;
    error.failureReason = QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT));
    error.description = QStringLiteral("The integrity check found damage: ") + finding;
    error.filePath = path;
    return error;
}

StoreError StoreError::history(int code, const QString &description)
{
    StoreError error;
    error.domain = QStringLiteral("History");
    error.code = code;
    error.description = description;
    return error;
}

} // namespace murmelo
