#pragma once

#include <QList>

#include <chrono>
#include <functional>
#include <optional>

namespace murmelo {

// Posts synthetic key presses into whatever window holds the keyboard focus.
// Called on the GUI thread; a keystroke blocks for its gaps only.
class KeystrokePoster {
public:
    enum class Failure {
        // No display to post to, or it cannot take synthetic events.
        eventSourceFailed,
        // A key of the keystroke has no key code in the keyboard map.
        eventCreationFailed,
    };

    // X keysyms of the keys the program posts.
    static constexpr quint32 controlKey = 0xffe3;
    static constexpr quint32 shiftKey = 0xffe1;
    static constexpr quint32 vKey = 0x0076;
    static constexpr quint32 returnKey = 0xff0d;

    // The modifiers go down in order, then the key goes down and up, then the
    // modifiers come up in reverse order, with `gap` after every event but the last.
    // Modifiers the user still holds are let go for the keystroke and pressed again
    // after it, so the target sees exactly these keys.
    struct Keystroke {
        QList<quint32> modifiers;
        quint32 key = 0;
        std::chrono::microseconds gap {0};

        bool operator==(const Keystroke &) const = default;
    };

    struct PostedEvent {
        quint32 keysym = 0;
        bool press = false;
    };

    virtual ~KeystrokePoster() = default;

    // Nothing on success.
    virtual std::optional<Failure> post(const Keystroke &keystroke) = 0;
    // The same over a connection opened for this keystroke alone.
    virtual std::optional<Failure> postOnFreshConnection(const Keystroke &keystroke) = 0;
    // The window that holds the keyboard focus; absent when it cannot be read.
    virtual std::optional<quint64> focusedWindow() = 0;

    // Told of every event this poster posts, before it is posted, so the shortcut
    // monitor can tell them from the user's.
    void setPostObserver(std::function<void(const PostedEvent &)> observer)
    {
        m_observer = std::move(observer);
    }

protected:
    void announce(const PostedEvent &event) const
    {
        if (m_observer)
            m_observer(event);
    }

private:
    std::function<void(const PostedEvent &)> m_observer;
};

} // namespace murmelo
