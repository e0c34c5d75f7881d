#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace murmelo {

// One client connection to the PulseAudio server with its own threaded main loop.
// Callers lock the loop around every call into the context; callbacks run on the
// loop's thread with the lock held.
class PulseAudioConnection {
public:
    // Connects without spawning a server. nullptr, with `error` set, when the
    // server cannot be reached within `timeout`.
    static std::unique_ptr<PulseAudioConnection> connect(
        const char *clientName, std::chrono::milliseconds timeout, QString *error);
    ~PulseAudioConnection(); // disconnects and stops the loop thread

    PulseAudioConnection(const PulseAudioConnection &) = delete;
    PulseAudioConnection &operator=(const PulseAudioConnection &) = delete;

    pa_threaded_mainloop *mainLoop() const { return m_loop; }
    pa_context *context() const { return m_context; }

    // Lock held: whether the context is still connected.
    bool isReady() const;
    // Lock held: waits until `operation` has finished, the connection failed or
    // `timeout` passed; releases the operation. True when it finished. The
    // operation's callback must signal the loop (signalLoop).
    bool wait(pa_operation *operation, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Lock held: waits until `condition` holds (checked whenever the loop is
    // signalled), the connection failed or `timeout` passed. True when it holds.
    bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout);
    bool inLoopThread() const;

    // The callback helper for operations: wakes a waiter. `userdata` is the connection.
    static void signalLoop(void *connection);

    class Locker {
    public:
        explicit Locker(const PulseAudioConnection &connection);
        ~Locker();
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

private:
    PulseAudioConnection() = default;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
};

// A readable text for a PulseAudio error code.
QString pulseAudioErrorText(int error);

} // namespace murmelo
