#pragma once

#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace murmelo {

// One stretch of audio attributed to one speaker.
struct SpeechDiarizationSegment {
    QString speakerID;
    double startTime = 0;
    double endTime = 0;
    std::optional<double> qualityScore;

    bool operator==(const SpeechDiarizationSegment &) const = default;
    QJsonObject toJson() const;
    static Result<SpeechDiarizationSegment, DecodingErrorKind> fromJson(const QJsonObject &object);
};

// Seconds the diarization pipeline spent in each stage, as the engine reports them.
struct SpeechDiarizationTimings {
    double modelCompilationSeconds = 0;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
    double postProcessingSeconds = 0;
    double totalInferenceSeconds = 0;
    double totalProcessingSeconds = 0;

    bool operator==(const SpeechDiarizationTimings &) const = default;
    QJsonObject toJson() const;
    static Result<SpeechDiarizationTimings, DecodingErrorKind> fromJson(const QJsonObject &object);
};

// The outcome of one diarization run.
struct SpeechDiarizationResult {
    QList<SpeechDiarizationSegment> segments;
    std::optional<SpeechDiarizationTimings> timings;
    double wallTimeSeconds = 0;
    double modelPreparationSeconds = 0;
    std::optional<double> audioDurationSeconds;

    // Distinct speaker identifiers, compared exactly (case included).
    qint64 speakerCount() const;

    bool operator==(const SpeechDiarizationResult &) const = default;
    QJsonObject toJson() const;
    static Result<SpeechDiarizationResult, DecodingErrorKind> fromJson(const QJsonObject &object);
};

size_t qHash(const SpeechDiarizationSegment &segment, size_t seed = 0) noexcept;
size_t qHash(const SpeechDiarizationTimings &timings, size_t seed = 0) noexcept;
size_t qHash(const SpeechDiarizationResult &result, size_t seed = 0) noexcept;

} // namespace murmelo
