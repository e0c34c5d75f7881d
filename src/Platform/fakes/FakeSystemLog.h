#pragma once

#include "Platform/SystemLog.h"

#include <QMutex>
#include <QStringList>

#include <vector>

namespace murmelo {

// Records every line that reached the system log.
class FakeSystemLog final : public SystemLog {
public:
    struct Entry {
        Type type;
        QString category;
        QString line;

        bool operator==(const Entry &) const = default;
    };

    void write(Type type, const QString &category, const QString &line) override
    {
        QMutexLocker lock(&m_mutex);
        m_entries.push_back({type, category, line});
    }

    std::vector<Entry> entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList result;
        for (const Entry &entry : m_entries)
            result.append(entry.line);
        return result;
    }

private:
    mutable QMutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace murmelo
