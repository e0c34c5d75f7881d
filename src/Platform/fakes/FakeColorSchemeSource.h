#pragma once

#include "Platform/ColorSchemeSource.h"

namespace murmelo {

// A colour scheme the test sets; every set that changes it is signalled.
class FakeColorSchemeSource final : public ColorSchemeSource {
    Q_OBJECT
public:
    using ColorSchemeSource::ColorSchemeSource;

    std::optional<ColorScheme> colorScheme() const override { return m_scheme; }

    void setColorScheme(ColorScheme scheme)
    {
        if (m_scheme == scheme)
            return;
        m_scheme = scheme;
        Q_EMIT colorSchemeChanged(scheme);
    }

private:
    std::optional<ColorScheme> m_scheme;
};

} // namespace murmelo
