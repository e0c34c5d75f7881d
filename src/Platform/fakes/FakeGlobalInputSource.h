#pragma once

#include "Platform/GlobalInputSource.h"

#include <QList>
#include <QMap>

namespace murmelo {

// Input as a test sends it; hot keys can be refused.
class FakeGlobalInputSource final : public GlobalInputSource {
public:
    bool available = true;
    // Status answered for every registration; statusOk accepts.
    int registrationStatus = statusOk;
    bool rawInputWorks = true;
    QMap<quint32, HotKeyCombination> hotKeys;
    int registrationAttempts = 0;
    QList<std::pair<quint32, bool>> expectedSynthetic;

    bool isAvailable() const override { return available; }
    int registerHotKey(quint32 id, const HotKeyCombination &combination) override
    {
        ++registrationAttempts;
        if (registrationStatus != statusOk)
            return registrationStatus;
        hotKeys.insert(id, combination);
        return statusOk;
    }
    void unregisterHotKey(quint32 id) override { hotKeys.remove(id); }
    bool startRawInput() override
    {
        m_raw = rawInputWorks;
        return m_raw;
    }
    void stopRawInput() override { m_raw = false; }
    bool isRawInputActive() const override { return m_raw; }
    void expectSyntheticKey(quint32 keysym, bool press) override
    {
        expectedSynthetic.append({keysym, press});
    }

    void send(const GlobalInputEvent &event) { Q_EMIT inputEvent(event); }
    void key(quint16 code, bool down, bool repeat = false)
    {
        GlobalInputEvent event;
        event.type = down ? GlobalInputEvent::Type::keyDown : GlobalInputEvent::Type::keyUp;
        event.keyCode = code;
        event.rawKeyCode = code;
        event.isRepeat = repeat;
        send(event);
    }
    void button(int number, bool down)
    {
        GlobalInputEvent event;
        event.type = down ? GlobalInputEvent::Type::buttonDown : GlobalInputEvent::Type::buttonUp;
        event.buttonNumber = number;
        send(event);
    }
    void hotKey(quint32 id, bool down)
    {
        GlobalInputEvent event;
        event.type = down ? GlobalInputEvent::Type::hotKeyDown : GlobalInputEvent::Type::hotKeyUp;
        event.hotKeyId = id;
        send(event);
    }

private:
    bool m_raw = false;
};

} // namespace murmelo
