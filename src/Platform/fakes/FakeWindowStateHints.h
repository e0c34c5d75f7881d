#pragma once

#include "Platform/WindowStateHints.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWindow>

namespace murmelo {

// Remembers the states asked for per window; installs itself while it lives.
class FakeWindowStateHints final : public WindowStateHints {
public:
    FakeWindowStateHints() { WindowStateHints::setCurrent(this); }
    ~FakeWindowStateHints() override { WindowStateHints::setCurrent(nullptr); }

    void set(QWindow *window, WindowStateHint hint, bool on) override
    {
        if (!window)
            return;
        ++calls;
        if (on)
            m_states[window].insert(int(hint));
        else
            m_states[window].remove(int(hint));
    }
    bool isSet(QWindow *window, WindowStateHint hint) override
    {
        return m_states.value(window).contains(int(hint));
    }

    int calls = 0;

private:
    QHash<QWindow *, QSet<int>> m_states;
};

} // namespace murmelo
