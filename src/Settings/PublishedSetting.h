#pragma once

#include "Support/SubscriberList.h"

#include <functional>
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

    using Subscription = typename SubscriberList<T>::Subscription;

    explicit PublishedSetting(T initial)
        : m_value(std::move(initial))
    {
    }
    PublishedSetting(const PublishedSetting &) = delete;
    PublishedSetting &operator=(const PublishedSetting &) = delete;

    const T &value() const { return m_value; }

    [[nodiscard]] Subscription subscribe(Callback callback) { return m_subscribers.add(std::move(callback), m_value); }

    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // The three steps of an assignment, in order.
    void deliver(const T &incoming) const { m_subscribers.notify(incoming); }
    T exchange(T incoming) { return std::exchange(m_value, std::move(incoming)); }
    void observe(const T &previous) const
    {
        if (m_observer)
            m_observer(previous);
    }

private:
    T m_value;
    SubscriberList<T> m_subscribers;
    Observer m_observer;
};

} // namespace murmelo
