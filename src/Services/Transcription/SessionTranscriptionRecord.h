#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

// One transcription made during this run; each record has an id of its own.
struct SessionTranscriptionRecord {
    QUuid id;
    QString text;
    std::optional<QDateTime> recordingStartedAt;

    SessionTranscriptionRecord(QString text = {}, std::optional<QDateTime> recordingStartedAt = std::nullopt)
        : id(QUuid::createUuid())
        , text(std::move(text))
        , recordingStartedAt(std::move(recordingStartedAt))
    {
    }

    bool operator==(const SessionTranscriptionRecord &) const = default;
};

} // namespace murmelo
