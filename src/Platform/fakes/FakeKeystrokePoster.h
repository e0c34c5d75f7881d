#pragma once

#include "Platform/KeystrokePoster.h"

#include <vector>

namespace murmelo {

// Records the keystrokes it is asked to post; a test can make posting fail and
// move the keyboard focus.
class FakeKeystrokePoster final : public KeystrokePoster {
public:
    struct Posted {
        Keystroke keystroke;
        bool freshConnection = false;
    };

    void setFailure(std::optional<Failure> failure) { m_failure = failure; }
    void setFreshConnectionFailure(std::optional<Failure> failure) { m_freshFailure = failure; }
    void setFocusedWindow(std::optional<quint64> window) { m_focus = window; }

    const std::vector<Posted> &posted() const { return m_posted; }
    int count(quint32 key) const
    {
        int n = 0;
        for (const Posted &posted : m_posted)
            n += posted.keystroke.key == key ? 1 : 0;
        return n;
    }

    std::optional<Failure> post(const Keystroke &keystroke) override
    {
        return record(keystroke, false, m_failure);
    }
    std::optional<Failure> postOnFreshConnection(const Keystroke &keystroke) override
    {
        return record(keystroke, true, m_freshFailure);
    }
    std::optional<quint64> focusedWindow() override { return m_focus; }

private:
    std::optional<Failure> record(const Keystroke &keystroke, bool fresh, std::optional<Failure> failure)
    {
        if (failure)
            return failure;
        for (quint32 modifier : keystroke.modifiers)
            announce({modifier, true});
        announce({keystroke.key, true});
        announce({keystroke.key, false});
        for (auto it = keystroke.modifiers.rbegin(); it != keystroke.modifiers.rend(); ++it)
            announce({*it, false});
        m_posted.push_back({keystroke, fresh});
        return std::nullopt;
    }

    std::optional<Failure> m_failure;
    std::optional<Failure> m_freshFailure;
    std::optional<quint64> m_focus = 1;
    std::vector<Posted> m_posted;
};

} // namespace murmelo
