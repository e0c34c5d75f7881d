#pragma once

#include "Platform/GlobalInputSource.h"

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <array>
#include <bitset>
#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace murmelo {

// Hot keys as passive key grabs on the root window, and XInput 2.1 raw key and
// button events of every master device, over an X connection of its own read on
// the GUI thread. Keys are matched by physical position (XKB key names), so the
// keyboard layout plays no part.
class X11GlobalInputSource final : public GlobalInputSource {
public:
    // `display` absent: no X11 session; nothing is available.
    explicit X11GlobalInputSource(std::optional<QString> display, QObject *parent = nullptr);
    ~X11GlobalInputSource() override;

    static std::unique_ptr<GlobalInputSource> createForSession(const QProcessEnvironment &environment);

    bool isAvailable() const override;
    int registerHotKey(quint32 id, const HotKeyCombination &combination) override;
    void unregisterHotKey(quint32 id) override;
    bool startRawInput() override;
    void stopRawInput() override;
    bool isRawInputActive() const override { return m_rawActive; }
    void expectSyntheticKey(quint32 keysym, bool press) override;

    // Reads every event already queued; the socket notifier calls it too.
    void readEvents();

private:
    struct Grab {
        int keycode = 0;
        unsigned int mask = 0;
    };
    struct Expected {
        int keycode = 0;
        bool press = false;
        std::chrono::steady_clock::time_point at;
    };

    void loadKeyboard();
    QList<unsigned int> lockVariants() const;
    void releaseGrab(const Grab &grab);
    void handleEvent(XEvent &event);
    void handleRawEvent(int type, int detail);
    bool consumeExpected(int keycode, bool press);

    Display *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_xiOpcode = -1;
    bool m_rawActive = false;
    std::array<std::optional<quint16>, 256> m_macKeyCodes {};
    unsigned int m_altMask = 0;
    unsigned int m_superMask = 0;
    unsigned int m_numLockMask = 0;
    unsigned int m_scrollLockMask = 0;
    QMap<quint32, Grab> m_grabs;
    std::bitset<256> m_keysDown;
    QList<Expected> m_expected;
};

} // namespace murmelo
