#pragma once

#include "Support/SubscriberList.h"

#include <functional>

namespace murmelo {

// A value that tells its subscribers about changes. A subscriber receives the
// current value as soon as it attaches; with Repeats::suppress an assignment of an
// equal value notifies nobody. Used from one thread; a subscription ends when its
// handle is destroyed, and outliving the value is safe.
template <typename T> class ObservableValue {
public:
    enum class Repeats { deliver, suppress };
    using Callback = std::function<void(const T &)>;

    using Subscription = typename SubscriberList<T>::Subscription;

    explicit ObservableValue(T initial = T {}, Repeats repeats = Repeats::deliver)
        : m_value(std::move(initial))
        , m_repeats(repeats)
    {
    }

    const T &value() const { return m_value; }

    void set(T newValue)
    {
        if (m_repeats == Repeats::suppress && newValue == m_value)
            return;
        m_value = std::move(newValue);
        const T current = m_value; // a subscriber may assign again while we notify
        m_subscribers.notify(current);
    }

    [[nodiscard]] Subscription subscribe(Callback callback)
    {
        return m_subscribers.add(std::move(callback), m_value);
    }

private:
    T m_value;
    Repeats m_repeats;
    SubscriberList<T> m_subscribers;
};

} // namespace murmelo
