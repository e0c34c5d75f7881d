#include "Platform/linux/X11SelectionReader.h"

#include "Platform/Pasteboard.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace murmelo {

namespace {

using SteadyClock = std::chrono::steady_clock;

template <typename T> struct FreeDeleter {
    void operator()(T *pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

const char *const utf8Target = "UTF8_STRING";

} // namespace

class X11SelectionReader::Connection {
public:
    static std::unique_ptr<Connection> open(const QString &display)
    {
        int screenNumber = 0;
        xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        auto connection = std::unique_ptr<Connection>(new Connection(c));
        connection->m_window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, connection->m_window, it.data->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        connection->m_clipboard = connection->atom("CLIPBOARD");
        connection->m_targets = connection->atom("TARGETS");
        connection->m_incr = connection->atom("INCR");
        connection->m_property = connection->atom("MURMELO_SELECTION");
        connection->m_utf8 = connection->atom(utf8Target);
        return connection;
    }
    ~Connection() { xcb_disconnect(m_c); }

    bool isBroken() const { return xcb_connection_has_error(m_c) != 0; }

    std::optional<QStringList> types()
    {
        const xcb_window_t owner = currentOwner();
        if (owner == XCB_NONE)
            return std::nullopt;
        if (owner == m_silentOwner)
            return QStringList();
        const std::optional<QByteArray> raw = convert(owner, m_targets);
        if (!raw)
            return QStringList();
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(raw->constData());
        const qsizetype count = raw->size() / qsizetype(sizeof(xcb_atom_t));
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (qsizetype i = 0; i < count; ++i)
            cookies.push_back(xcb_get_atom_name(m_c, atoms[i]));
        QStringList names;
        for (auto cookie : cookies) {
            Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_c, cookie, nullptr));
            if (!reply)
                continue;
            const QString name = QString::fromLatin1(
                xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
            const QString type = name == QLatin1String(utf8Target) ? PasteboardType::string : name;
            // X's own targets (TARGETS, TIMESTAMP, STRING, …) are not contents.
            if ((type.contains(QLatin1Char('/')) || type == PasteboardType::transientMarker)
                && !names.contains(type))
                names.append(type);
        }
        return names;
    }

    std::optional<QByteArray> data(const QString &type)
    {
        const xcb_window_t owner = currentOwner();
        if (owner == XCB_NONE || owner == m_silentOwner)
            return std::nullopt;
        const xcb_atom_t target = type == PasteboardType::string ? m_utf8 : atom(type.toLatin1().constData());
        return convert(owner, target);
    }

private:
    explicit Connection(xcb_connection_t *c)
        : m_c(c)
    {
    }

    xcb_atom_t atom(const char *name)
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_NONE);
    }

    xcb_window_t currentOwner()
    {
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr));
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
        if (owner != m_silentOwner)
            m_silentOwner = XCB_NONE;
        return owner;
    }

    // The next event that `accept` takes, within the request's time; events
    // of earlier requests that arrive late are dropped on the way.
    template <typename Accept> Reply<xcb_generic_event_t> waitForEvent(Accept accept)
    {
        const auto deadline = SteadyClock::now() + requestTimeout;
        while (true) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                Reply<xcb_generic_event_t> owned(event);
                if (accept(owned.get()))
                    return owned;
            }
            if (xcb_connection_has_error(m_c))
                return nullptr;
            const auto remaining
                = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (remaining.count() <= 0)
                return nullptr;
            pollfd descriptor {xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&descriptor, 1, int(remaining.count()));
        }
    }

    Reply<xcb_get_property_reply_t> takeProperty()
    {
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(m_c,
            xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxDataBytes / 4),
            nullptr));
    }

    std::optional<QByteArray> convert(xcb_window_t owner, xcb_atom_t target)
    {
        if (target == XCB_NONE)
            return std::nullopt;
        xcb_delete_property(m_c, m_window, m_property);
        xcb_convert_selection(m_c, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        const auto notify = waitForEvent([&](xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *selection = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            return selection->requestor == m_window && selection->target == target;
        });
        if (!notify) {
            m_silentOwner = owner;
            return std::nullopt;
        }
        if (reinterpret_cast<xcb_selection_notify_event_t *>(notify.get())->property == XCB_NONE)
            return std::nullopt;
        Reply<xcb_get_property_reply_t> reply = takeProperty();
        if (!reply)
            return std::nullopt;
        if (reply->type == m_incr)
            return readIncrementally(owner);
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }

    // Large data comes in chunks: each one a new value of the property, which is
    // deleted to ask for the next, until an empty chunk.
    std::optional<QByteArray> readIncrementally(xcb_window_t owner)
    {
        QByteArray result;
        xcb_flush(m_c);
        while (true) {
            const auto event = waitForEvent([&](xcb_generic_event_t *event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
                return property->window == m_window && property->atom == m_property
                    && property->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event) {
                m_silentOwner = owner;
                return std::nullopt;
            }
            Reply<xcb_get_property_reply_t> chunk = takeProperty();
            xcb_flush(m_c);
            if (!chunk)
                return std::nullopt;
            const int length = xcb_get_property_value_length(chunk.get());
            if (length == 0)
                return result;
            if (result.size() + length > maxDataBytes)
                return std::nullopt;
            result.append(static_cast<const char *>(xcb_get_property_value(chunk.get())), length);
        }
    }

    xcb_connection_t *m_c;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_NONE;
    xcb_window_t m_silentOwner = XCB_NONE;
};

X11SelectionReader::X11SelectionReader(std::optional<QString> display)
    : m_display(std::move(display))
{
}

X11SelectionReader::~X11SelectionReader() = default;

X11SelectionReader::Connection *X11SelectionReader::connection()
{
    if (m_connection && m_connection->isBroken())
        m_connection.reset();
    if (!m_connection && m_display)
        m_connection = Connection::open(*m_display);
    return m_connection.get();
}

std::optional<QStringList> X11SelectionReader::types()
{
    QMutexLocker lock(&m_mutex);
    Connection *c = connection();
    if (!c)
        return std::nullopt;
    return c->types();
}

std::optional<QByteArray> X11SelectionReader::data(const QString &type)
{
    QMutexLocker lock(&m_mutex);
    Connection *c = connection();
    if (!c)
        return std::nullopt;
    return c->data(type);
}

} // namespace murmelo
