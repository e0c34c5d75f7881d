#pragma once

#include <QDateTime>
#include <QString>

namespace murmelo {

// The archived recording of a dictation.
struct RecordingArchiveHandle {
    QString id;
    QString url;
    QDateTime createdAt;
    double duration = 0;

    bool operator==(const RecordingArchiveHandle &) const = default;
};

} // namespace murmelo
