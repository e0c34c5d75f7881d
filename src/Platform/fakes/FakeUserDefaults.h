#pragma once

#include "Platform/UserDefaults.h"

#include <QMap>

#include <functional>
#include <vector>

namespace murmelo {

// User defaults in memory, for tests. Records every write and removal in order, and
// can be told to keep something other than what was written (to exercise read-back
// checks).
class FakeUserDefaults final : public UserDefaults {
public:
    struct Write {
        QString key;
        std::optional<Value> value; // nullopt: removed
    };
    // Given the key and the value being written (nullopt: being removed), returns what
    // the store keeps (nullopt: nothing).
    using StoreFilter
        = std::function<std::optional<Value>(const QString &key, const std::optional<Value> &written)>;

    std::optional<Value> object(const QString &key) const override
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return *it;
    }

    void set(const QString &key, const Value &value) override
    {
        m_writes.push_back({key, value});
        keep(key, value);
    }

    void remove(const QString &key) override
    {
        m_writes.push_back({key, std::nullopt});
        keep(key, std::nullopt);
    }

    QStringList keys() const override { return m_values.keys(); }
    bool sync() override
    {
        ++m_syncCount;
        return m_syncSucceeds;
    }

    // Puts a value in place without recording a write (test set-up).
    void seed(const QString &key, const Value &value) { m_values.insert(key, value); }
    void setStoreFilter(StoreFilter filter) { m_filter = std::move(filter); }
    // What later sync() calls return (a full or read-only disk when false).
    void setSyncSucceeds(bool succeeds) { m_syncSucceeds = succeeds; }

    const std::vector<Write> &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    std::vector<Write> writesTo(const QString &key) const
    {
        std::vector<Write> result;
        for (const auto &write : m_writes) {
            if (write.key == key)
                result.push_back(write);
        }
        return result;
    }
    int syncCount() const { return m_syncCount; }

private:
    void keep(const QString &key, const std::optional<Value> &written)
    {
        const std::optional<Value> kept = m_filter ? m_filter(key, written) : written;
        if (kept)
            m_values.insert(key, *kept);
        else
            m_values.remove(key);
    }

    QMap<QString, Value> m_values;
    std::vector<Write> m_writes;
    StoreFilter m_filter;
    int m_syncCount = 0;
    bool m_syncSucceeds = true;
};

} // namespace murmelo
