#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace murmelo {

// The per-user preferences store: named values of a few fixed kinds that persist
// across launches. A write is seen by the next read through any handle on the same
// store in this process; it reaches disk on its own schedule or on sync().
//
// Every value reads back with exactly the kind it was written with: a Boolean stays
// a Boolean, an integer an integer, a one-element list a list. Readers that want a
// particular kind use the typed reads, which give nothing for a value of another kind.
//
// A handle is used from one thread at a time; other threads open their own handle
// (standard() and suite() are cheap).
class UserDefaults {
public:
    // Data holds raw bytes (JSON-coded records are stored this way).
    using Value = std::variant<bool, qint64, double, QString, QStringList, QDateTime, QByteArray>;
    enum class Kind { boolean, integer, real, text, textList, date, data };

    virtual ~UserDefaults() = default;

    virtual std::optional<Value> object(const QString &key) const = 0;
    virtual void set(const QString &key, const Value &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;
    // Writes pending changes to permanent storage. False when this attempt failed;
    // the changes stay pending (and readable) and a later call tries again.
    virtual bool sync() = 0;
    // Equal for every handle on the same store, different for different stores (by
    // default the handle itself), so that per-store state survives reopening.
    virtual QString storeIdentity() const;

    bool contains(const QString &key) const { return object(key).has_value(); }

    std::optional<bool> boolValue(const QString &key) const { return typed<bool>(key); }
    std::optional<qint64> integerValue(const QString &key) const { return typed<qint64>(key); }
    std::optional<double> doubleValue(const QString &key) const { return typed<double>(key); }
    std::optional<QString> stringValue(const QString &key) const { return typed<QString>(key); }
    std::optional<QStringList> stringListValue(const QString &key) const { return typed<QStringList>(key); }
    std::optional<QDateTime> dateValue(const QString &key) const { return typed<QDateTime>(key); }
    std::optional<QByteArray> dataValue(const QString &key) const { return typed<QByteArray>(key); }

    void setBool(const QString &key, bool value) { set(key, Value(value)); }
    void setInteger(const QString &key, qint64 value) { set(key, Value(value)); }
    void setDouble(const QString &key, double value) { set(key, Value(value)); }
    void setString(const QString &key, const QString &value) { set(key, Value(value)); }
    void setStringList(const QString &key, const QStringList &value) { set(key, Value(value)); }
    void setDate(const QString &key, const QDateTime &value) { set(key, Value(value)); }
    void setData(const QString &key, const QByteArray &value) { set(key, Value(value)); }

    static Kind kindOf(const Value &value) { return Kind(value.index()); }

    // The application's own store (the standard domain).
    static std::shared_ptr<UserDefaults> standard();
    // An isolated store of that name, kept apart from the standard one. The caller
    // passes a name made only of letters, digits, '.', '_' and '-' (and never ".."),
    // because the name becomes a file name; other names give nullptr.
    static std::shared_ptr<UserDefaults> suite(const QString &name);
    // Whether a suite name is safe to become a file name: non-empty, at most 200
    // characters of [A-Za-z0-9._-], and no "..".
    static bool isSafeSuiteName(const QString &name);

private:
    template <typename T> std::optional<T> typed(const QString &key) const
    {
        const auto value = object(key);
        if (!value)
            return std::nullopt;
        if (const T *typedValue = std::get_if<T>(&*value))
            return *typedValue;
        return std::nullopt;
    }
};

} // namespace murmelo
