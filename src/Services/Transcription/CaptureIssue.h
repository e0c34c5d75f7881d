#pragma once

#include "Services/Transcription/CaptureIssueCode.h"
#include "Services/Transcription/CaptureIssuePrimaryAction.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace murmelo {

// A capture problem the interface shows until it is cleared. Every issue has its
// own id, so two issues raised separately are never equal.
struct CaptureIssue {
    QUuid id = QUuid::createUuid();
    CaptureIssueCode code = CaptureIssueCode::captureInputSilent;
    QString title;
    QString subtitle;
    std::optional<CaptureIssuePrimaryAction> primaryAction;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();

    static CaptureIssue make(CaptureIssueCode code, QString title, QString subtitle,
        std::optional<CaptureIssuePrimaryAction> primaryAction,
        QDateTime createdAt = QDateTime::currentDateTimeUtc())
    {
        return {QUuid::createUuid(), code, std::move(title), std::move(subtitle), primaryAction,
            std::move(createdAt)};
    }

    bool operator==(const CaptureIssue &) const = default;
};

} // namespace murmelo

Q_DECLARE_METATYPE(murmelo::CaptureIssue)
