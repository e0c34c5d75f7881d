#pragma once

#include <QObject>

#include <optional>

namespace murmelo {

// One key or mouse-button event seen system-wide, in macOS terms: virtual key codes
// and button numbers (0 primary, 1 secondary, 2 middle, 3 and up the extra buttons).
struct GlobalInputEvent {
    enum class Type { keyDown, keyUp, buttonDown, buttonUp, hotKeyDown, hotKeyUp };

    Type type = Type::keyDown;
    // Absent for a key without a macOS equivalent; such a key still counts as a key.
    std::optional<quint16> keyCode;
    // The platform's own code of the key, to pair a release with its press.
    quint32 rawKeyCode = 0;
    // A press of a key that is already down.
    bool isRepeat = false;
    int buttonNumber = -1;
    quint32 hotKeyId = 0;
};

// A key combination to register as a system hot key.
struct HotKeyCombination {
    quint16 keyCode = 0;
    bool control = false;
    bool shift = false;
    bool option = false;
    bool command = false;
    bool function = false;
};

// System-wide keyboard and mouse input for the recording shortcuts: hot keys that
// the focused application never sees, and a raw view of every key and mouse-button
// event for shortcuts of modifier keys or mouse buttons. Events arrive through
// `inputEvent` on the GUI thread.
class GlobalInputSource : public QObject {
    Q_OBJECT
public:
    // Registration status: 0, an X error code, or one of these.
    static constexpr int statusOk = 0;
    static constexpr int statusUnavailable = -1;
    static constexpr int statusNoKeycode = -2;
    static constexpr int statusFunctionModifier = -3;

    using QObject::QObject;

    // False where system-wide input cannot be seen (a Wayland session, no XInput 2.1).
    virtual bool isAvailable() const = 0;

    virtual int registerHotKey(quint32 id, const HotKeyCombination &combination) = 0;
    virtual void unregisterHotKey(quint32 id) = 0;

    // Raw key and button events; true when the selection holds.
    virtual bool startRawInput() = 0;
    virtual void stopRawInput() = 0;
    virtual bool isRawInputActive() const = 0;

    // Our own synthetic key event (an X keysym) is about to be posted: the matching
    // raw event is dropped once.
    virtual void expectSyntheticKey(quint32 keysym, bool press) = 0;

Q_SIGNALS:
    void inputEvent(const murmelo::GlobalInputEvent &event);
};

} // namespace murmelo
