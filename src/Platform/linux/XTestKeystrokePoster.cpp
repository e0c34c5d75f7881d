#include "Platform/linux/XTestKeystrokePoster.h"

#include "Platform/linux/X11PermissionHelper.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <QList>

#include <thread>

namespace murmelo {

class XTestKeystrokePoster::Connection {
public:
    static std::unique_ptr<Connection> open(const QString &name)
    {
        Display *display = XOpenDisplay(name.toLocal8Bit().constData());
        if (!display)
            return nullptr;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
            XCloseDisplay(display);
            return nullptr;
        }
        // Synthetic events must reach the target even while another client grabs the server.
        XTestGrabControl(display, True);
        return std::unique_ptr<Connection>(new Connection(display));
    }
    ~Connection() { XCloseDisplay(m_display); }

    Display *display() const { return m_display; }

    // The modifier keys that are down now, as key codes.
    QList<KeyCode> heldModifiers()
    {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        QList<KeyCode> held;
        XModifierKeymap *map = XGetModifierMapping(m_display);
        if (!map)
            return held;
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[i];
            if (code != 0 && (keys[code / 8] & (1 << (code % 8))) && !held.contains(code))
                held.append(code);
        }
        XFreeModifiermap(map);
        return held;
    }

private:
    explicit Connection(Display *display)
        : m_display(display)
    {
    }

    Display *m_display;
};

XTestKeystrokePoster::XTestKeystrokePoster(std::optional<QString> display)
    : m_display(std::move(display))
{
}

XTestKeystrokePoster::~XTestKeystrokePoster() = default;

std::shared_ptr<KeystrokePoster> XTestKeystrokePoster::createForSession(
    const QProcessEnvironment &environment)
{
    return std::make_shared<XTestKeystrokePoster>(X11PermissionHelper::sessionDisplay(environment));
}

std::optional<KeystrokePoster::Failure> XTestKeystrokePoster::post(const Keystroke &keystroke)
{
    if (!m_display)
        return Failure::eventSourceFailed;
    if (!m_connection || XConnectionNumber(m_connection->display()) < 0)
        m_connection = Connection::open(*m_display);
    if (!m_connection)
        return Failure::eventSourceFailed;
    return postOn(*m_connection, keystroke);
}

std::optional<KeystrokePoster::Failure> XTestKeystrokePoster::postOnFreshConnection(
    const Keystroke &keystroke)
{
    if (!m_display)
        return Failure::eventSourceFailed;
    const std::unique_ptr<Connection> connection = Connection::open(*m_display);
    if (!connection)
        return Failure::eventSourceFailed;
    return postOn(*connection, keystroke);
}

std::optional<quint64> XTestKeystrokePoster::focusedWindow()
{
    if (!m_display)
        return std::nullopt;
    if (!m_connection)
        m_connection = Connection::open(*m_display);
    if (!m_connection)
        return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_connection->display(), &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return std::nullopt;
    return quint64(focus);
}

std::optional<KeystrokePoster::Failure> XTestKeystrokePoster::postOn(
    Connection &connection, const Keystroke &keystroke)
{
    Display *display = connection.display();
    struct Event {
        quint32 keysym;
        KeyCode code;
        bool press;
    };
    QList<Event> events;
    QList<KeyCode> modifierCodes;
    for (quint32 keysym : keystroke.modifiers) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        if (code == 0)
            return Failure::eventCreationFailed;
        modifierCodes.append(code);
        events.append({keysym, code, true});
    }
    const KeyCode keyCode = XKeysymToKeycode(display, keystroke.key);
    if (keyCode == 0)
        return Failure::eventCreationFailed;
    events.append({keystroke.key, keyCode, true});
    events.append({keystroke.key, keyCode, false});
    for (qsizetype i = keystroke.modifiers.size() - 1; i >= 0; --i)
        events.append({keystroke.modifiers[i], modifierCodes[i], false});

    // A modifier the user still holds would change the keystroke (Shift turns
    // Return into Shift+Return): let it go for the keystroke, press it again after.
    // These are announced too: the shortcut monitor must not take the release of a
    // held shortcut modifier for the user letting go.
    const QList<KeyCode> held = connection.heldModifiers();
    for (KeyCode code : held) {
        announce({quint32(XkbKeycodeToKeysym(display, code, 0, 0)), false});
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }

    for (qsizetype i = 0; i < events.size(); ++i) {
        announce({events[i].keysym, events[i].press});
        XTestFakeKeyEvent(display, events[i].code, events[i].press ? True : False, CurrentTime);
        XFlush(display);
        if (i + 1 < events.size() && keystroke.gap.count() > 0)
            std::this_thread::sleep_for(keystroke.gap);
    }
    for (KeyCode code : held) {
        announce({quint32(XkbKeycodeToKeysym(display, code, 0, 0)), true});
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    }
    XSync(display, False);
    return std::nullopt;
}

} // namespace murmelo
