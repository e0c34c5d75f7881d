#pragma once

#include "History/TranscriptionOrigin.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

// One row of ZAUDIOASSETENTITY: an audio file the program can reopen. At most one
// row exists per audio reference.
struct AudioAssetEntity {
    // Z_PK, assigned by the database when the row is inserted; 0 before that.
    qint64 primaryKey = 0;

    QUuid id = QUuid::createUuid();
    QString fileIdentifier;
    std::optional<QByteArray> fileBookmark;
    double duration = 0;
    TranscriptionOrigin origin = TranscriptionOrigin::recording;
    std::optional<QString> checksum;

    bool operator==(const AudioAssetEntity &) const = default;
};

} // namespace murmelo
