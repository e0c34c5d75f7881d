#pragma once

#include "Support/DecodingError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace murmelo {

// How long each processing stage of a meeting took ("diagnostics/timings.json").
struct MeetingDiagnosticsTimings {
    struct Stage {
        QString name;
        qint64 durationMs = 0;

        bool operator==(const Stage &) const = default;

        QJsonObject toJson() const;
        static Result<Stage, DecodingErrorKind> fromJson(const QJsonObject &object);
    };

    QDateTime generatedAt;
    // In the order the stages ran.
    QList<Stage> stages;
    std::optional<qint64> transcriptWordCount;
    std::optional<qint64> summaryWordCount;
    std::optional<QString> failureStage;

    bool operator==(const MeetingDiagnosticsTimings &) const = default;

    QJsonObject toJson() const;
    static Result<MeetingDiagnosticsTimings, DecodingErrorKind> fromJson(const QJsonObject &object);
};

} // namespace murmelo
