#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <QtGlobal>

namespace murmelo {

// A value that tells its subscribers about changes. A subscriber receives the
// current value as soon as it attaches; with Repeats::suppress an assignment of an
// equal value notifies nobody. Used from one thread; a subscription ends when its
// handle is destroyed, and outliving the value is safe.
template <typename T>
class ObservableValue {
public:
    enum class Repeats { deliver, suppress };
    using Callback = std::function<void(const T &)>;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept { *this = std::move(other); }
        Subscription &operator=(Subscription &&other) noexcept
        {
            if (this != &other) {
                reset();
                m_state = std::move(other.m_state);
                m_id = std::exchange(other.m_id, 0);
            }
            return *this;
        }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { reset(); }

        void reset()
        {
            if (auto state = m_state.lock())
                state->callbacks.erase(m_id);
            m_state.reset();
            m_id = 0;
        }

    private:
        friend class ObservableValue;
        Subscription(std::weak_ptr<typename ObservableValue::State> state, quint64 id)
            : m_state(std::move(state)), m_id(id) {}
        std::weak_ptr<typename ObservableValue::State> m_state;
        quint64 m_id = 0;
    };

    explicit ObservableValue(T initial = T{}, Repeats repeats = Repeats::deliver)
        : m_state(std::make_shared<State>()), m_repeats(repeats)
    {
        m_state->value = std::move(initial);
    }

    const T &value() const { return m_state->value; }

    void set(T newValue)
    {
        if (m_repeats == Repeats::suppress && newValue == m_state->value)
            return;
        m_state->value = std::move(newValue);
        // Copy first: a callback may subscribe or unsubscribe while we notify.
        const auto callbacks = m_state->callbacks;
        const T current = m_state->value;
        for (const auto &[id, callback] : callbacks) {
            if (m_state->callbacks.count(id))
                callback(current);
        }
    }

    [[nodiscard]] Subscription subscribe(Callback callback)
    {
        const quint64 id = ++m_state->nextId;
        m_state->callbacks.emplace(id, callback);
        callback(m_state->value);
        return Subscription(m_state, id);
    }

private:
    struct State {
        T value{};
        std::map<quint64, Callback> callbacks;
        quint64 nextId = 0;
    };
    std::shared_ptr<State> m_state;
    Repeats m_repeats;
};

} // namespace murmelo
