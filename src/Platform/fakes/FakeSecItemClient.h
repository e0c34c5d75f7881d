#pragma once

#include "Platform/KeychainStore.h"

#include <QMap>
#include <QMutex>

#include <deque>
#include <memory>
#include <vector>

namespace murmelo {

// A keyring in memory behind the four keychain calls, for tests. Records every call
// in order; answers scripted for a function are given first, in order, and after them
// the in-memory items answer. Copies of client() share one state.
class FakeSecItemClient {
public:
    enum class Function { copyMatching, add, update, deleteItem };

    struct Call {
        Function function;
        KeychainQuery query;
        std::optional<KeychainQuery> attributesToChange; // update only
        bool resultSlotGiven = false;
    };
    struct Answer {
        OSStatus status = KeychainStatus::success;
        QVariant result;
    };
    struct Item {
        QByteArray data;
        std::optional<KeychainAccessibility> accessible;
    };

    FakeSecItemClient()
        : m_state(std::make_shared<State>())
    {
    }

    void script(Function function, std::vector<Answer> answers)
    {
        QMutexLocker lock(&m_state->mutex);
        for (Answer &answer : answers)
            m_state->scripted[int(function)].push_back(std::move(answer));
    }

    KeychainStore::SecItemClient client() const
    {
        const std::shared_ptr<State> state = m_state;
        return {
            [state](
                const KeychainQuery &query, QVariant *result) { return state->copyMatching(query, result); },
            [state](
                const KeychainQuery &attributes, QVariant *result) { return state->add(attributes, result); },
            [state](const KeychainQuery &query, const KeychainQuery &change) {
                return state->update(query, change);
            },
            [state](const KeychainQuery &query) { return state->deleteItem(query); },
        };
    }

    std::vector<Call> calls() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->calls;
    }
    std::vector<Function> functions() const
    {
        std::vector<Function> result;
        for (const Call &call : calls())
            result.push_back(call.function);
        return result;
    }
    void clearCalls()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->calls.clear();
    }

    std::optional<Item> item(const QString &service, const QString &account) const
    {
        QMutexLocker lock(&m_state->mutex);
        const auto it = m_state->items.constFind({service, account});
        if (it == m_state->items.constEnd())
            return std::nullopt;
        return *it;
    }
    void putItem(const QString &service, const QString &account, Item item)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->items.insert({service, account}, std::move(item));
    }

private:
    using ItemKey = std::pair<QString, QString>;

    struct State {
        QMutex mutex;
        std::vector<Call> calls;
        std::deque<Answer> scripted[4];
        QMap<ItemKey, Item> items;

        static ItemKey keyOf(const KeychainQuery &query)
        {
            return {query.service.value_or(QString()), query.account.value_or(QString())};
        }

        std::optional<Answer> next(Function function)
        {
            auto &queue = scripted[int(function)];
            if (queue.empty())
                return std::nullopt;
            Answer answer = std::move(queue.front());
            queue.pop_front();
            return answer;
        }

        OSStatus copyMatching(const KeychainQuery &query, QVariant *result)
        {
            QMutexLocker lock(&mutex);
            calls.push_back({Function::copyMatching, query, std::nullopt, result != nullptr});
            if (auto answer = next(Function::copyMatching)) {
                if (result)
                    *result = answer->result;
                return answer->status;
            }
            const auto it = items.constFind(keyOf(query));
            if (it == items.constEnd())
                return KeychainStatus::itemNotFound;
            if (result && query.returnData.value_or(false))
                *result = it->data;
            return KeychainStatus::success;
        }

        OSStatus add(const KeychainQuery &attributes, QVariant *result)
        {
            QMutexLocker lock(&mutex);
            calls.push_back({Function::add, attributes, std::nullopt, result != nullptr});
            if (auto answer = next(Function::add))
                return answer->status;
            if (items.contains(keyOf(attributes)))
                return KeychainStatus::duplicateItem;
            items.insert(
                keyOf(attributes), {attributes.valueData.value_or(QByteArray()), attributes.accessible});
            return KeychainStatus::success;
        }

        OSStatus update(const KeychainQuery &query, const KeychainQuery &change)
        {
            QMutexLocker lock(&mutex);
            calls.push_back({Function::update, query, change, false});
            if (auto answer = next(Function::update))
                return answer->status;
            const auto it = items.find(keyOf(query));
            if (it == items.end())
                return KeychainStatus::itemNotFound;
            if (change.valueData)
                it->data = *change.valueData;
            return KeychainStatus::success;
        }

        OSStatus deleteItem(const KeychainQuery &query)
        {
            QMutexLocker lock(&mutex);
            calls.push_back({Function::deleteItem, query, std::nullopt, false});
            if (auto answer = next(Function::deleteItem))
                return answer->status;
            return items.remove(keyOf(query)) > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
        }
    };

    std::shared_ptr<State> m_state;
};

} // namespace murmelo
