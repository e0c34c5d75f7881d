#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3_stmt;

namespace murmelo {

class SqliteConnection;

// One prepared statement, finalized when the object goes. Parameters are bound
// by 1-based index; columns are read by 0-based index.
class SqliteStatement {
public:
    // Prepares the whole text; resultCode() tells whether that worked.
    SqliteStatement(const SqliteConnection &connection, const QString &sql);
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    ~SqliteStatement();

    int resultCode() const { return m_prepareResult; }
    bool isValid() const { return m_statement != nullptr; }
    // The largest parameter index the statement uses.
    int parameterCount() const;

    void bindNull(int index);
    void bind(int index, const QString &value);
    void bind(int index, double value);
    void bind(int index, qint64 value);
    void bind(int index, const QByteArray &value);
    template <typename T> void bind(int index, const std::optional<T> &value)
    {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();

    bool isNull(int column) const;
    QString text(int column) const;
    double real(int column) const;
    qint64 int64(int column) const;
    int int32(int column) const;
    QByteArray blob(int column) const;

    std::optional<QString> optionalText(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<qint64> optionalInt64(int column) const;
    std::optional<QByteArray> optionalBlob(int column) const;

private:
    sqlite3_stmt *m_statement = nullptr;
    int m_prepareResult = 0;
};

} // namespace murmelo
