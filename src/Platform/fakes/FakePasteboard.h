#pragma once

#include "Platform/Pasteboard.h"

#include <QMutex>
#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>

namespace murmelo {

// An in-memory pasteboard of any number of items. Reads are thread-safe; a test
// can make types unreadable, slow every read, or make writes fail. "Another
// program" copying is copyFromOtherProgram(): the change count moves and this
// program no longer owns the contents.
class FakePasteboard final : public Pasteboard {
public:
    void copyFromOtherProgram(const QList<PasteboardItem> &items)
    {
        QMutexLocker lock(&m_mutex);
        m_items = items;
        m_hasItemList = true;
        m_owned = false;
        ++m_changeCount;
    }
    // Nobody owns the pasteboard: it gives no item list.
    void setNoItemList()
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
        m_hasItemList = false;
        m_owned = false;
        ++m_changeCount;
    }
    void setUnreadable(const QString &type)
    {
        QMutexLocker lock(&m_mutex);
        m_unreadable.insert(type);
    }
    void setReadDelay(std::chrono::milliseconds delay) { m_readDelay = delay; }
    void setWriteFails(bool fails) { m_writeFails = fails; }

    QList<PasteboardItem> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    // The string of the first item that has one.
    std::optional<QString> string() const
    {
        QMutexLocker lock(&m_mutex);
        for (const PasteboardItem &item : m_items) {
            for (const PasteboardRepresentation &representation : item) {
                if (representation.type == PasteboardType::string)
                    return QString::fromUtf8(representation.data);
            }
        }
        return std::nullopt;
    }
    bool hasType(const QString &type) const
    {
        QMutexLocker lock(&m_mutex);
        for (const PasteboardItem &item : m_items) {
            for (const PasteboardRepresentation &representation : item) {
                if (representation.type == type)
                    return true;
            }
        }
        return false;
    }
    int dataReads() const { return m_dataReads.load(); }
    int writes() const { return m_writes.load(); }

    std::optional<QList<QStringList>> itemTypes() override
    {
        wait();
        QMutexLocker lock(&m_mutex);
        if (!m_hasItemList)
            return std::nullopt;
        QList<QStringList> types;
        for (const PasteboardItem &item : m_items) {
            QStringList names;
            for (const PasteboardRepresentation &representation : item)
                names.append(representation.type);
            types.append(names);
        }
        return types;
    }
    std::optional<QByteArray> data(qsizetype item, const QString &type) override
    {
        ++m_dataReads;
        wait();
        QMutexLocker lock(&m_mutex);
        if (item < 0 || item >= m_items.size() || m_unreadable.contains(type))
            return std::nullopt;
        for (const PasteboardRepresentation &representation : m_items[item]) {
            if (representation.type == type)
                return representation.data;
        }
        return std::nullopt;
    }
    qint64 changeCount() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_changeCount;
    }
    bool ownsContents() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_owned;
    }
    void clearContents() override
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
        m_hasItemList = true;
        m_owned = true;
        ++m_changeCount;
    }
    bool writeItems(const QList<PasteboardItem> &items) override
    {
        ++m_writes;
        QMutexLocker lock(&m_mutex);
        if (m_writeFails)
            return false;
        m_items = items;
        m_hasItemList = true;
        m_owned = true;
        ++m_changeCount;
        return true;
    }

private:
    void wait() const
    {
        if (m_readDelay.load().count() > 0)
            QThread::msleep(m_readDelay.load().count());
    }

    mutable QMutex m_mutex;
    QList<PasteboardItem> m_items;
    QSet<QString> m_unreadable;
    bool m_hasItemList = true;
    bool m_owned = false;
    qint64 m_changeCount = 0;
    std::atomic<std::chrono::milliseconds> m_readDelay {std::chrono::milliseconds(0)};
    std::atomic<bool> m_writeFails {false};
    std::atomic<int> m_dataReads {0};
    std::atomic<int> m_writes {0};
};

} // namespace murmelo
