#pragma once

#include "Platform/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

// Thin typed access to the user-defaults suite of the settings. Reads of a missing
// key give the absent result; reads of a value of another kind follow the rules
// below. Nothing here fails or reports; every write and removal is told to the write
// observer (copies of the store share it), which sees that it reaches the disk.
class SettingsStore {
public:
    using WriteObserver = std::function<void()>;

    explicit SettingsStore(std::shared_ptr<UserDefaults> userDefaults, WriteObserver didWrite = {})
        : m_userDefaults(std::move(userDefaults))
        , m_didWrite(std::move(didWrite))
    {
    }

    UserDefaults &userDefaults() const { return *m_userDefaults; }
    const std::shared_ptr<UserDefaults> &userDefaultsHandle() const { return m_userDefaults; }

    // Text; a number reads as its text; any other kind gives none.
    std::optional<QString> string(const QString &key) const;
    // Any value: the presence test.
    std::optional<UserDefaults::Value> object(const QString &key) const
    {
        return m_userDefaults->object(key);
    }
    std::optional<QByteArray> data(const QString &key) const { return m_userDefaults->dataValue(key); }
    std::optional<QStringList> stringArray(const QString &key) const
    {
        return m_userDefaults->stringListValue(key);
    }
    // False, 0 and 0.0 for a missing key. Numbers, Booleans and numeric text convert
    // into each other; other kinds give the missing-key result.
    bool boolean(const QString &key) const;
    double real(const QString &key) const;
    qint64 integer(const QString &key) const;

    // None removes the key.
    void set(const QString &key, const std::optional<UserDefaults::Value> &value) const;
    void remove(const QString &key) const;

private:
    void notifyWrite() const
    {
        if (m_didWrite)
            m_didWrite();
    }

    std::shared_ptr<UserDefaults> m_userDefaults;
    WriteObserver m_didWrite;
};

} // namespace murmelo
