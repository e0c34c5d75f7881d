#pragma once

#include "History/TranscriptionOrigin.h"
#include "History/TranscriptionTargetDecision.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace murmelo {

// The history manager as text delivery uses it: completing the entry a recording
// left pending, or adding a new one. Both run on the GUI thread; neither waits for
// the store's write.
class TranscriptionHistoryWriter {
public:
    struct Texts {
        QString text;
        QString postProcessingMethod;
        std::optional<QString> rawTranscript;
        std::optional<QString> cleanedText;
        std::optional<QString> llmProcessedText;
        std::optional<QString> speakerLabeledTranscriptText;
        std::optional<TranscriptionTargetDecision> targetDecision;
    };
    struct PendingAudioCompletion {
        QString audioID;
        double duration = 0;
        Texts texts;
    };
    struct Addition {
        std::optional<QString> audioID;
        double audioDuration = 0;
        double duration = 0;
        QDateTime timestamp;
        TranscriptionOrigin origin = TranscriptionOrigin::recording;
        Texts texts;
    };

    virtual ~TranscriptionHistoryWriter() = default;

    // True when the pending entry was found and completed.
    virtual QCoro::Task<bool> completePendingAudio(PendingAudioCompletion completion) = 0;
    virtual void addItem(Addition addition) = 0;
};

} // namespace murmelo
