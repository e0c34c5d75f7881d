#pragma once

#include "History/TranscriptTextVariant.h"
#include "History/TranscriptionOrigin.h"
#include "Support/ActiveAppDetectionSource.h"
#include "Support/ActiveAppDetectionStatus.h"
#include "Support/TypedError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace murmelo {

// One history entry: a finished dictation, a transcribed file, or a saved recording
// still waiting for its transcript (a pending-audio entry). A plain value; the
// history store builds it from its rows and the rest of the program only reads it.
//
// The rule match type and template family, whose enumerations belong to areas the
// history does not share yet, hold their stored raw values.
struct TranscriptionHistoryItem {
    enum class DecodingFailure { missingKey, typeMismatch, unknownValue };

    // Everything one history row needs to draw itself.
    struct MenuBarDisplaySnapshot {
        QString text;
        qint64 newlineCount = 0;
        QString relativeTime;
        std::optional<QString> formattedDuration;
        std::optional<QString> targetAppName;

        bool isExpandable() const;
        qint64 hiddenLineCount() const;

        bool operator==(const MenuBarDisplaySnapshot &) const = default;
    };

    // Left out of an initialiser, the record gets a new random identity.
    QUuid id = QUuid::createUuid();
    QString text;
    QDateTime timestamp;
    double duration = 0;
    std::optional<QString> audioFileID;
    std::optional<double> audioDuration;
    std::optional<QString> pendingError;
    TranscriptionOrigin origin = TranscriptionOrigin::recording;
    std::optional<QString> postProcessingMethod;
    std::optional<QString> rawTranscriptText;
    std::optional<QString> cleanedText;
    std::optional<QString> llmProcessedText;
    std::optional<QString> speakerLabeledTranscriptText;
    std::optional<QString> meetingNotesMarkdown;
    std::optional<QString> llmModelID;
    std::optional<QString> llmPrompt;
    std::optional<QString> llmPromptPreset;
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

    bool operator==(const TranscriptionHistoryItem &) const = default;

    // A saved recording whose transcript has not been produced yet.
    bool isPendingAudio() const;

    // JSON form: keys named as the fields; absent fields are left out, never null.
    QJsonObject toJson() const;
    // The same object as bytes, with the keys in field order.
    QByteArray toJsonBytes() const;
    static Result<TranscriptionHistoryItem, DecodingFailure> fromJson(const QJsonObject &object);

    // Text variants.
    bool hasLLMProcessedText() const;
    bool hasMeetingNotes() const;
    bool hasSpeakerTranscript() const;
    QString transcriptVariantText() const;
    QString transcriptSourceText() const;
    QList<TranscriptTextVariant> availableTextVariants() const;
    QString textFor(TranscriptTextVariant variant) const;
    QString displayLabel(TranscriptTextVariant variant) const;
    bool supportsMeetingNotes() const;
    bool canGenerateMeetingNotes() const { return supportsMeetingNotes(); }

    // Display values. The time zone defaults to the user's.
    std::optional<QString> formattedDuration() const;
    QString formattedDate(const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    bool isToday(const QDateTime &now = QDateTime::currentDateTimeUtc(),
        const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    QString relativeTime(const QDateTime &now = QDateTime::currentDateTimeUtc(),
        const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    std::optional<QString> resolvedTargetApp() const;
    std::optional<QString> targetDisplayName() const;
    MenuBarDisplaySnapshot menuBarDisplaySnapshot(TranscriptTextVariant variant,
        const QDateTime &now = QDateTime::currentDateTimeUtc(),
        const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
};

size_t qHash(const TranscriptionHistoryItem &item, size_t seed = 0);

} // namespace murmelo
