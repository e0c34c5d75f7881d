#pragma once

#include <QString>

#include <optional>

namespace murmelo {

// What the recording error popup says. The error code and the source are never
// shown; the code takes part in recognising a repeated popup.
struct RecordingErrorPopupPayload {
    QString title;
    QString subtitle;
    std::optional<QString> errorCode;
    QString source;
    // Absent: the popup offers only "Dismiss". Present, even empty: the primary button.
    std::optional<QString> primaryActionTitle;

    bool operator==(const RecordingErrorPopupPayload &) const = default;
};

} // namespace murmelo
