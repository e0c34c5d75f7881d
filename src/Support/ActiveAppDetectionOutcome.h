#pragma once

#include "Support/ActiveAppInfo.h"

#include <optional>

namespace murmelo {

// The result of one detection: a destination, or nothing when there is no
// frontmost application and no recent detection to fall back on.
class ActiveAppDetectionOutcome {
public:
    static ActiveAppDetectionOutcome success(ActiveAppInfo info)
    {
        return ActiveAppDetectionOutcome(std::move(info));
    }
    static ActiveAppDetectionOutcome unavailable() { return ActiveAppDetectionOutcome(std::nullopt); }

    bool isSuccess() const { return m_info.has_value(); }
    bool isUnavailable() const { return !m_info.has_value(); }
    // The destination of a successful detection; absent when unavailable.
    const std::optional<ActiveAppInfo> &info() const { return m_info; }

    bool operator==(const ActiveAppDetectionOutcome &) const = default;

private:
    explicit ActiveAppDetectionOutcome(std::optional<ActiveAppInfo> info)
        : m_info(std::move(info))
    {
    }

    std::optional<ActiveAppInfo> m_info;
};

} // namespace murmelo
