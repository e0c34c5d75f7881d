#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace murmelo {

// The subscribers of one published value. A subscription ends when its handle is
// destroyed; outliving the list is safe, and a subscriber may subscribe or
// unsubscribe while it is being notified. Used from one thread.
template <typename T> class SubscriberList {
public:
    using Callback = std::function<void(const T &)>;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept { *this = std::move(other); }
        Subscription &operator=(Subscription &&other) noexcept
        {
            if (this != &other) {
                reset();
                m_callbacks = std::move(other.m_callbacks);
                m_id = std::exchange(other.m_id, 0);
            }
            return *this;
        }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }

        void reset()
        {
            if (auto callbacks = m_callbacks.lock())
                callbacks->erase(m_id);
            m_callbacks.reset();
            m_id = 0;
        }

    private:
        friend class SubscriberList;
        Subscription(std::weak_ptr<std::map<quint64, Callback>> callbacks, quint64 id)
            : m_callbacks(std::move(callbacks))
            , m_id(id)
        {
        }
        std::weak_ptr<std::map<quint64, Callback>> m_callbacks;
        quint64 m_id = 0;
    };

    SubscriberList() = default;
    SubscriberList(const SubscriberList &) = delete;
    SubscriberList &operator=(const SubscriberList &) = delete;

    // Adds the subscriber and hands it `current` at once.
    [[nodiscard]] Subscription add(Callback callback, const T &current)
    {
        const quint64 id = ++m_nextId;
        m_callbacks->emplace(id, callback);
        callback(current);
        return Subscription(m_callbacks, id);
    }

    void notify(const T &value) const
    {
        // Copy first: a callback may subscribe or unsubscribe while we notify.
        const auto callbacks = *m_callbacks;
        for (const auto &[id, callback] : callbacks) {
            if (m_callbacks->count(id))
                callback(value);
        }
    }

private:
    std::shared_ptr<std::map<quint64, Callback>> m_callbacks
        = std::make_shared<std::map<quint64, Callback>>();
    quint64 m_nextId = 0;
};

} // namespace murmelo
