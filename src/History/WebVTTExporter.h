#pragma once

#include "Services/Transcription/SpeechTokenTiming.h"
#include "Support/TypedError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

struct WebVTTPayload {
    QString text;
    // Seconds; 0.5 or less, or not finite, counts as unknown.
    double duration = 0;
    std::optional<QList<SpeechTokenTiming>> tokenTimings;
};

enum class WebVTTExportErrorKind { emptyTranscript, cannotCreateFolder, cannotWrite };
using WebVTTExportError = TypedError<WebVTTExportErrorKind>;

// Turns a transcript into a WebVTT subtitle file. With token timings the cues follow
// the spoken words and show the transcript's own characters; otherwise sentence
// chunks are spread over the audio length. A constant value: safe to use anywhere.
class WebVTTExporter {
public:
    double minCueDuration = 1.0;
    double maxCueDuration = 2.8;
    double estimatedWordsPerSecond = 2.7;
    int maxLineLength = 42;
    int maxWordsPerCue = 5;
    int preferredWordsPerCue = 5;
    double newCueGapThreshold = 1.25;

    // Builds the document and replaces `filePath` with it in one atomic write,
    // creating the missing folders. An empty transcript touches nothing on disk.
    Result<void, WebVTTExportErrorKind> exportTo(const WebVTTPayload &payload, const QString &filePath) const;

    // The document as exported at `exportTime` (its NOTE line shows that moment).
    Result<QString, WebVTTExportErrorKind> makeDocument(
        const WebVTTPayload &payload, const QDateTime &exportTime) const;

    // "HH:MM:SS.mmm", every part truncated; negative and non-finite times give zero.
    static QString timestamp(double seconds);
    // Cue text made safe for WebVTT: "&", "<" and ">" as character references.
    static QString escapedCueText(const QString &text);

    static QString emptyTranscriptMessage();

private:
    struct SubtitleCue {
        int index = 0;
        double start = 0;
        double end = 0;
        QString text;
    };
    struct WordSegment {
        QString text;
        double start = 0;
        double end = 0;
        bool isPunctuation = false;
    };
    struct Chunks {
        QStringList texts;
        QList<int> weights;
    };

    QList<SubtitleCue> timedCues(const QList<SpeechTokenTiming> &timings) const;
    static QList<WordSegment> wordSegments(const QList<SpeechTokenTiming> &timings);
    static QString joinedText(const QList<WordSegment> &words);
    QList<SubtitleCue> alignCues(const QList<SubtitleCue> &cues, const QString &transcript) const;
    double estimatedDuration(const QString &text, double reportedDuration) const;
    QList<SubtitleCue> estimatedCues(const QString &text, double duration) const;
    QStringList textChunks(const QString &text) const;
    static Chunks mergeChunks(const Chunks &chunks, int slots);
    double chunkDuration(int remainingChunks, double share, double remainingTime) const;
    static int wordCount(const QString &text);
    QString wrappedLines(const QString &text) const;
};

} // namespace murmelo
