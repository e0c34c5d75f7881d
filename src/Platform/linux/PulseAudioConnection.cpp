#include "Platform/linux/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

namespace murmelo {

namespace {

struct TimeoutFlag {
    pa_threaded_mainloop *loop = nullptr;
    bool expired = false;
};

void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *flag = static_cast<TimeoutFlag *>(userdata);
    flag->expired = true;
    pa_threaded_mainloop_signal(flag->loop, 0);
}

void onContextState(pa_context *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

// Lock held. A timer on the loop that sets `flag` after `timeout`.
pa_time_event *armTimeout(pa_context *context, std::chrono::milliseconds timeout, TimeoutFlag *flag)
{
    const pa_usec_t due = pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(timeout).count());
    return pa_context_rttime_new(context, due, onTimeout, flag);
}

void disarm(pa_threaded_mainloop *loop, pa_time_event *event)
{
    if (event)
        pa_threaded_mainloop_get_api(loop)->time_free(event);
}

} // namespace

QString pulseAudioErrorText(int error)
{
    return QString::fromUtf8(pa_strerror(error));
}

std::unique_ptr<PulseAudioConnection> PulseAudioConnection::connect(
    const char *clientName, std::chrono::milliseconds timeout, QString *error)
{
    std::unique_ptr<PulseAudioConnection> connection(new PulseAudioConnection);
    connection->m_loop = pa_threaded_mainloop_new();
    if (!connection->m_loop) {
        *error = QStringLiteral("cannot create the PulseAudio main loop");
        return nullptr;
    }
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Murmelo");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "murmelo");
    connection->m_context = pa_context_new_with_proplist(
        pa_threaded_mainloop_get_api(connection->m_loop), clientName, properties);
    pa_proplist_free(properties);
    if (!connection->m_context) {
        *error = QStringLiteral("cannot create the PulseAudio context");
        return nullptr;
    }
    pa_context_set_state_callback(connection->m_context, onContextState, connection->m_loop);
    if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = pulseAudioErrorText(pa_context_errno(connection->m_context));
        return nullptr;
    }
    if (pa_threaded_mainloop_start(connection->m_loop) < 0) {
        *error = QStringLiteral("cannot start the PulseAudio main loop");
        return nullptr;
    }

    Locker lock(*connection);
    TimeoutFlag flag {connection->m_loop};
    pa_time_event *timer = armTimeout(connection->m_context, timeout, &flag);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(connection->m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || flag.expired) {
            *error = flag.expired ? QStringLiteral("timed out connecting to the sound server")
                                  : pulseAudioErrorText(pa_context_errno(connection->m_context));
            disarm(connection->m_loop, timer);
            return nullptr;
        }
        pa_threaded_mainloop_wait(connection->m_loop);
    }
    disarm(connection->m_loop, timer);
    return connection;
}

PulseAudioConnection::~PulseAudioConnection()
{
    if (!m_loop)
        return;
    if (m_context) {
        pa_threaded_mainloop_lock(m_loop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool PulseAudioConnection::isReady() const
{
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseAudioConnection::wait(pa_operation *operation, std::chrono::milliseconds timeout)
{
    if (!operation)
        return false;
    TimeoutFlag flag {m_loop};
    pa_time_event *timer = armTimeout(m_context, timeout, &flag);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!isReady() || flag.expired) {
            pa_operation_cancel(operation);
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    disarm(m_loop, timer);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseAudioConnection::waitUntil(
    const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    TimeoutFlag flag {m_loop};
    pa_time_event *timer = armTimeout(m_context, timeout, &flag);
    bool holds = condition();
    while (!holds && isReady() && !flag.expired) {
        pa_threaded_mainloop_wait(m_loop);
        holds = condition();
    }
    disarm(m_loop, timer);
    return holds;
}

bool PulseAudioConnection::inLoopThread() const
{
    return pa_threaded_mainloop_in_thread(m_loop);
}

void PulseAudioConnection::signalLoop(void *connection)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioConnection *>(connection)->m_loop, 0);
}

PulseAudioConnection::Locker::Locker(const PulseAudioConnection &connection)
    : m_loop(connection.m_loop)
{
    pa_threaded_mainloop_lock(m_loop);
}

PulseAudioConnection::Locker::~Locker()
{
    pa_threaded_mainloop_unlock(m_loop);
}

} // namespace murmelo
