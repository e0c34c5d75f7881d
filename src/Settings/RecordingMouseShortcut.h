#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace murmelo {

// A mouse button that starts and stops recording. JSON: {"buttonNumber": 4}.
// Buttons 0 (primary) and 1 (secondary) are never a shortcut, so a stored number
// below 2 does not read back.
struct RecordingMouseShortcut {
    qint64 buttonNumber = 2;

    static bool isSupported(qint64 buttonNumber) { return buttonNumber >= 2; }
    // Nothing for an unsupported number.
    static std::optional<RecordingMouseShortcut> make(qint64 buttonNumber)
    {
        if (!isSupported(buttonNumber))
            return std::nullopt;
        return RecordingMouseShortcut {buttonNumber};
    }
    // "Mouse Button 4".
    QString displayName() const;

    QByteArray toJsonData() const;
    static std::optional<RecordingMouseShortcut> fromJsonData(const QByteArray &data);

    bool operator==(const RecordingMouseShortcut &) const = default;
};

} // namespace murmelo
