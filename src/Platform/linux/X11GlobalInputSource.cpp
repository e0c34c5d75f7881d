#include "Platform/linux/X11GlobalInputSource.h"

#include "Platform/linux/X11KeyNames.h"
#include "Platform/linux/X11PermissionHelper.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <QSocketNotifier>

namespace murmelo {

namespace {

// Xlib reports protocol errors through one process-wide handler; it is swapped in
// only around our own synchronous requests (all on the GUI thread).
int g_lastError = 0;

int recordError(Display *, XErrorEvent *event)
{
    if (g_lastError == 0)
        g_lastError = event->error_code;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display *display)
        : m_display(display)
    {
        XSync(m_display, False);
        g_lastError = 0;
        m_previous = XSetErrorHandler(recordError);
    }
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    int sync()
    {
        XSync(m_display, False);
        return g_lastError;
    }

private:
    Display *m_display;
    int (*m_previous)(Display *, XErrorEvent *) = nullptr;
};

// Synthetic events not seen within this time were never posted.
constexpr auto expectedLifetime = std::chrono::seconds(2);

} // namespace

X11GlobalInputSource::X11GlobalInputSource(std::optional<QString> display, QObject *parent)
    : GlobalInputSource(parent)
{
    if (!display)
        return;
    m_display = XOpenDisplay(display->toLocal8Bit().constData());
    if (!m_display)
        return;
    int event = 0, error = 0;
    int major = 2, minor = 1;
    if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        m_xiOpcode = -1;
    }
    // Held keys then send presses only, so a hold is not cut into press/release pairs.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);
    loadKeyboard();
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11GlobalInputSource::~X11GlobalInputSource()
{
    if (!m_display)
        return;
    delete m_notifier;
    XCloseDisplay(m_display);
}

std::unique_ptr<GlobalInputSource> X11GlobalInputSource::createForSession(
    const QProcessEnvironment &environment)
{
    return std::make_unique<X11GlobalInputSource>(X11PermissionHelper::sessionDisplay(environment));
}

bool X11GlobalInputSource::isAvailable() const
{
    return m_display && m_xiOpcode >= 0;
}

void X11GlobalInputSource::loadKeyboard()
{
    m_macKeyCodes.fill(std::nullopt);
    if (XkbDescPtr keyboard = XkbGetMap(m_display, 0, XkbUseCoreKbd)) {
        if (XkbGetNames(m_display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) == Success
            && keyboard->names) {
            for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256; ++code) {
                const QByteArray name(keyboard->names->keys[code].name,
                    strnlen(keyboard->names->keys[code].name, XkbKeyNameLength));
                m_macKeyCodes[size_t(code)] = x11::macKeyCode(name);
            }
            // Aliases name the same position differently in some keymaps (LMTA for LWIN).
            for (int i = 0; i < keyboard->names->num_key_aliases; ++i) {
                const XkbKeyAliasRec &alias = keyboard->names->key_aliases[i];
                const auto mac
                    = x11::macKeyCode(QByteArray(alias.alias, strnlen(alias.alias, XkbKeyNameLength)));
                if (!mac)
                    continue;
                for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256;
                     ++code) {
                    if (!m_macKeyCodes[size_t(code)]
                        && strncmp(keyboard->names->keys[code].name, alias.real, XkbKeyNameLength) == 0)
                        m_macKeyCodes[size_t(code)] = mac;
                }
            }
        }
        XkbFreeKeyboard(keyboard, 0, True);
    }

    m_altMask = m_superMask = m_numLockMask = m_scrollLockMask = 0;
    XModifierKeymap *map = XGetModifierMapping(m_display);
    if (!map)
        return;
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0)
                continue;
            const KeySym symbol = XkbKeycodeToKeysym(m_display, code, 0, 0);
            const unsigned int bit = 1u << modifier;
            if (symbol == XK_Alt_L || symbol == XK_Alt_R || symbol == XK_Meta_L)
                m_altMask |= bit;
            else if (symbol == XK_Super_L || symbol == XK_Super_R)
                m_superMask |= bit;
            else if (symbol == XK_Num_Lock)
                m_numLockMask |= bit;
            else if (symbol == XK_Scroll_Lock)
                m_scrollLockMask |= bit;
        }
    }
    XFreeModifiermap(map);
    if (m_altMask == 0)
        m_altMask = Mod1Mask;
    if (m_superMask == 0)
        m_superMask = Mod4Mask;
}

QList<unsigned int> X11GlobalInputSource::lockVariants() const
{
    QList<unsigned int> locks {LockMask};
    for (unsigned int bit : {m_numLockMask, m_scrollLockMask}) {
        if (bit && !locks.contains(bit))
            locks.append(bit);
    }
    // Every subset of the lock modifiers, so the grab fires whatever lock is on.
    QList<unsigned int> variants;
    for (int subset = 0; subset < (1 << locks.size()); ++subset) {
        unsigned int mask = 0;
        for (int i = 0; i < locks.size(); ++i) {
            if (subset & (1 << i))
                mask |= locks[i];
        }
        variants.append(mask);
    }
    return variants;
}

int X11GlobalInputSource::registerHotKey(quint32 id, const HotKeyCombination &combination)
{
    unregisterHotKey(id);
    if (!m_display)
        return statusUnavailable;
    if (combination.function)
        return statusFunctionModifier;
    int keycode = 0;
    for (int code = 0; code < 256; ++code) {
        if (m_macKeyCodes[size_t(code)] == combination.keyCode) {
            keycode = code;
            break;
        }
    }
    if (keycode == 0)
        return statusNoKeycode;
    unsigned int mask = 0;
    if (combination.control)
        mask |= ControlMask;
    if (combination.shift)
        mask |= ShiftMask;
    if (combination.option)
        mask |= m_altMask;
    if (combination.command)
        mask |= m_superMask;

    const Window root = DefaultRootWindow(m_display);
    ErrorTrap trap(m_display);
    for (unsigned int variant : lockVariants())
        XGrabKey(m_display, keycode, mask | variant, root, False, GrabModeAsync, GrabModeAsync);
    if (const int error = trap.sync()) {
        // Another client holds some variant: let go of those we took.
        releaseGrab({keycode, mask});
        return error;
    }
    m_grabs.insert(id, {keycode, mask});
    return statusOk;
}

void X11GlobalInputSource::releaseGrab(const Grab &grab)
{
    const Window root = DefaultRootWindow(m_display);
    ErrorTrap trap(m_display);
    for (unsigned int variant : lockVariants())
        XUngrabKey(m_display, grab.keycode, grab.mask | variant, root);
    trap.sync();
}

void X11GlobalInputSource::unregisterHotKey(quint32 id)
{
    const auto grab = m_grabs.constFind(id);
    if (grab == m_grabs.constEnd())
        return;
    releaseGrab(*grab);
    m_grabs.remove(id);
}

bool X11GlobalInputSource::startRawInput()
{
    if (!isAvailable())
        return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask {XIAllMasterDevices, int(sizeof(bits)), bits};
    ErrorTrap trap(m_display);
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    m_rawActive = trap.sync() == 0;
    return m_rawActive;
}

void X11GlobalInputSource::stopRawInput()
{
    if (!isAvailable())
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask {XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    XSync(m_display, False);
    m_rawActive = false;
    m_keysDown.reset();
}

void X11GlobalInputSource::expectSyntheticKey(quint32 keysym, bool press)
{
    if (!m_display)
        return;
    const int keycode = XKeysymToKeycode(m_display, keysym);
    if (keycode != 0)
        m_expected.append({keycode, press, std::chrono::steady_clock::now()});
}

bool X11GlobalInputSource::consumeExpected(int keycode, bool press)
{
    if (m_expected.isEmpty())
        return false;
    const auto now = std::chrono::steady_clock::now();
    m_expected.removeIf([now](const Expected &entry) { return now - entry.at > expectedLifetime; });
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        if (m_expected[i].keycode == keycode && m_expected[i].press == press) {
            m_expected.removeAt(i);
            return true;
        }
    }
    return false;
}

void X11GlobalInputSource::readEvents()
{
    if (!m_display)
        return;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handleEvent(event);
    }
}

void X11GlobalInputSource::handleEvent(XEvent &event)
{
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        loadKeyboard();
        return;
    }
    if (event.type == KeyPress || event.type == KeyRelease) {
        const unsigned int locks = LockMask | m_numLockMask | m_scrollLockMask;
        const unsigned int modifiers = ControlMask | ShiftMask | m_altMask | m_superMask;
        for (auto grab = m_grabs.cbegin(); grab != m_grabs.cend(); ++grab) {
            // A release reports the modifiers still held, which may be fewer by then.
            const bool sameModifiers = (event.xkey.state & modifiers & ~locks) == grab->mask;
            if (int(event.xkey.keycode) != grab->keycode || (event.type == KeyPress && !sameModifiers))
                continue;
            GlobalInputEvent hotKey;
            hotKey.type = event.type == KeyPress ? GlobalInputEvent::Type::hotKeyDown
                                                 : GlobalInputEvent::Type::hotKeyUp;
            hotKey.hotKeyId = grab.key();
            hotKey.keyCode = m_macKeyCodes[event.xkey.keycode & 0xff];
            Q_EMIT inputEvent(hotKey);
        }
        return;
    }
    // Raw events already queued when the selection ended are dropped too.
    if (!m_rawActive || event.type != GenericEvent || event.xcookie.extension != m_xiOpcode)
        return;
    if (!XGetEventData(m_display, &event.xcookie))
        return;
    const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
    handleRawEvent(event.xcookie.evtype, raw->detail);
    XFreeEventData(m_display, &event.xcookie);
}

void X11GlobalInputSource::handleRawEvent(int type, int detail)
{
    GlobalInputEvent out;
    switch (type) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        if (detail < 0 || detail > 255)
            return;
        const bool press = type == XI_RawKeyPress;
        const bool wasDown = m_keysDown.test(size_t(detail));
        m_keysDown.set(size_t(detail), press);
        if (consumeExpected(detail, press))
            return;
        out.type = press ? GlobalInputEvent::Type::keyDown : GlobalInputEvent::Type::keyUp;
        out.keyCode = m_macKeyCodes[size_t(detail)];
        out.rawKeyCode = quint32(detail);
        out.isRepeat = press && wasDown;
        break;
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
        const auto button = x11::macButtonNumber(detail);
        if (!button)
            return;
        out.type = type == XI_RawButtonPress ? GlobalInputEvent::Type::buttonDown
                                             : GlobalInputEvent::Type::buttonUp;
        out.buttonNumber = *button;
        break;
    }
    default:
        return;
    }
    Q_EMIT inputEvent(out);
}

} // namespace murmelo
