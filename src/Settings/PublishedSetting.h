#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace murmelo {

// One published setting: its value, its subscribers and its change observer.
//
// An assignment (see SettingsAssignment.h) delivers the new value to the subscribers
// first, while the setting still holds the previous value, then stores it, then runs
// the observer with the previous value. A subscriber receives the current value when
// it subscribes and then every assigned value, also an unchanged one. A subscription
// ends when its handle is destroyed; outliving the setting is safe.
template <typename T> class PublishedSetting {
public:
    using Type = T;
    using Callback = std::function<void(const T &)>;
    using Observer = std::function<void(const T &previous)>;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept { *this = std::move(other); }
        Subscription &operator=(Subscription &&other) noexcept
        {
            if (this != &other) {
                reset();
                m_subscribers = std::move(other.m_subscribers);
                m_id = std::exchange(other.m_id, 0);
            }
            return *this;
        }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }

        void reset()
        {
            if (auto subscribers = m_subscribers.lock())
                subscribers->erase(m_id);
            m_subscribers.reset();
            m_id = 0;
        }

    private:
        friend class PublishedSetting;
        Subscription(std::weak_ptr<std::map<quint64, Callback>> subscribers, quint64 id)
            : m_subscribers(std::move(subscribers))
            , m_id(id)
        {
        }
        std::weak_ptr<std::map<quint64, Callback>> m_subscribers;
        quint64 m_id = 0;
    };

    explicit PublishedSetting(T initial)
        : m_value(std::move(initial))
    {
    }
    PublishedSetting(const PublishedSetting &) = delete;
    PublishedSetting &operator=(const PublishedSetting &) = delete;

    const T &value() const { return m_value; }

    [[nodiscard]] Subscription subscribe(Callback callback)
    {
        const quint64 id = ++m_nextId;
        m_subscribers->emplace(id, callback);
        callback(m_value);
        return Subscription(m_subscribers, id);
    }

    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // The three steps of an assignment, in order.
    void deliver(const T &incoming) const
    {
        // Copy first: a subscriber may subscribe or unsubscribe while we deliver.
        const auto subscribers = *m_subscribers;
        for (const auto &[id, callback] : subscribers) {
            if (m_subscribers->count(id))
                callback(incoming);
        }
    }
    T exchange(T incoming) { return std::exchange(m_value, std::move(incoming)); }
    void observe(const T &previous) const
    {
        if (m_observer)
            m_observer(previous);
    }

private:
    T m_value;
    std::shared_ptr<std::map<quint64, Callback>> m_subscribers
        = std::make_shared<std::map<quint64, Callback>>();
    quint64 m_nextId = 0;
    Observer m_observer;
};

} // namespace murmelo
