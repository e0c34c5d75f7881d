#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace murmelo {

// Cooperative cancellation. A task receives a token and checks isCancelled()
// after each await; the owner of the source cancels. Copies share one state.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const { return m_state && m_state->cancelled.load(std::memory_order_acquire); }

    // Runs `handler` on the context's thread once the token is cancelled (at once
    // when it already is). Nothing runs when the context is gone by then.
    void onCancelled(QObject *context, std::function<void()> handler) const;

    // A token that is never cancelled.
    static CancellationToken none() { return {}; }

private:
    friend class CancellationSource;
    struct State {
        std::atomic<bool> cancelled{false};
        QMutex mutex;
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> handlers;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

class CancellationSource {
public:
    CancellationSource();
    CancellationToken token() const { return CancellationToken(m_state); }
    // Idempotent; may be called from any thread.
    void cancel();
    bool isCancelled() const { return m_state->cancelled.load(std::memory_order_acquire); }

private:
    std::shared_ptr<CancellationToken::State> m_state;
};

} // namespace murmelo
