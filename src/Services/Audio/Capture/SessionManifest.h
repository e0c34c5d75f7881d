#pragma once

#include "Services/Audio/Capture/AudioFormatSpec.h"
#include "Services/Audio/Capture/CaptureMode.h"
#include "Services/Audio/Capture/ManifestCoding.h"
#include "Services/Audio/Capture/ManifestEvent.h"
#include "Services/Audio/Capture/SegmentInfo.h"
#include "Services/Audio/Capture/SessionStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace murmelo {

// "manifest.json": the one durable record of a capture session.
struct SessionManifest {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QString sessionID;
    QDateTime createdAt;
    CaptureMode mode = CaptureMode::dictation;
    AudioFormatSpec asrTargetFormat;
    QList<SegmentInfo> segments;
    QList<ManifestEvent> events;
    SessionStatus status = SessionStatus::active;
    QDateTime lastUpdatedAt;

    // A new session: active, no segments, one "session_start" event.
    static SessionManifest create(const QString &sessionID, CaptureMode mode);

    // Strict: any missing required key, wrong type, bad date or unknown word fails
    // the whole document. An unknown session status reads as error (with a warning).
    static ManifestCoding::Read<SessionManifest> decode(const QByteArray &data);
    // Pretty-printed with sorted keys. Fails for a duration or share that is not a
    // finite number.
    ManifestCoding::Read<QByteArray> encodedData() const;

    // Usable segment files (closed or recovered) in index order, resolved against
    // the session folder. Entries whose path would leave the folder are left out.
    QStringList segmentFileURLs(const QString &sessionDirectory) const;
    qint64 nextSegmentIndex() const;
    double totalDuration() const;

    bool operator==(const SessionManifest &) const = default;
};

} // namespace murmelo
