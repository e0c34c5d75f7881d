#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace murmelo {

// A mouse button that starts and stops recording. JSON: {"buttonNumber": 4}.
struct RecordingMouseShortcut {
    qint64 buttonNumber = 0;

    QByteArray toJsonData() const;
    static std::optional<RecordingMouseShortcut> fromJsonData(const QByteArray &data);

    bool operator==(const RecordingMouseShortcut &) const = default;
};

} // namespace murmelo
