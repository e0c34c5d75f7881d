#pragma once

#include "History/TranscriptStatus.h"
#include "History/TranscriptionOrigin.h"
#include "Support/ActiveAppDetectionSource.h"
#include "Support/ActiveAppDetectionStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace murmelo {

// One row of ZTRANSCRIPTENTITY, one per history record. Rows never leave the
// history store; everything outside it sees TranscriptionHistoryItem values.
struct TranscriptEntity {
    // Z_PK, assigned by the database when the row is inserted; 0 before that.
    qint64 primaryKey = 0;

    QUuid id = QUuid::createUuid();
    QString text;
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;
    double duration = 0;
    std::optional<double> audioDuration;
    TranscriptStatus status = TranscriptStatus::pending;
    TranscriptionOrigin origin = TranscriptionOrigin::recording;
    std::optional<QString> postProcessingMethod;
    std::optional<QString> errorMessage;
    QStringList tags;
    std::optional<QString> languageCode;
    bool isRedacted = false;
    std::optional<QString> audioFileID;
    // Z_PK of an audio-asset row; only the preflight repairs rows that carry one.
    std::optional<qint64> audio;
    std::optional<QString> rawTranscriptText;
    std::optional<QString> cleanedText;
    std::optional<QString> llmProcessedText;
    std::optional<QString> speakerLabeledTranscriptText;
    std::optional<QString> meetingNotesMarkdown;
    std::optional<QString> llmModelID;
    std::optional<QString> llmPrompt;
    std::optional<QString> llmPromptPreset;
    std::optional<QByteArray> llmSettings;
    std::optional<QString> targetAppBundleID;
    std::optional<QString> targetAppName;
    std::optional<QString> targetAppStableKey;
    std::optional<qint32> targetAppProcessID;
    std::optional<ActiveAppDetectionSource> targetAppDetectionSource;
    std::optional<ActiveAppDetectionStatus> targetAppDetectionStatus;
    std::optional<QUuid> targetDecisionID;
    std::optional<QUuid> matchedRuleID;
    std::optional<QString> matchedRuleMatchType;
    std::optional<QUuid> matchedTemplateID;
    std::optional<QString> matchedTemplateFamily;
    std::optional<qint64> asrProcessingDurationMs;
    std::optional<qint64> llmProcessingDurationMs;

    bool operator==(const TranscriptEntity &) const = default;
};

} // namespace murmelo
