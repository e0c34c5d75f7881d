#include "Services/Transcription/SpeechDiarizationResult.h"

#include "Services/Transcription/SpeechJsonFields.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <array>

namespace murmelo {

namespace {

using TimingField = double SpeechDiarizationTimings::*;

const std::array<std::pair<const char *, TimingField>, 8> &timingFields()
{
    static const std::array<std::pair<const char *, TimingField>, 8> fields {{
        {"modelCompilationSeconds", &SpeechDiarizationTimings::modelCompilationSeconds},
        {"audioLoadingSeconds", &SpeechDiarizationTimings::audioLoadingSeconds},
        {"segmentationSeconds", &SpeechDiarizationTimings::segmentationSeconds},
        {"embeddingExtractionSeconds", &SpeechDiarizationTimings::embeddingExtractionSeconds},
        {"speakerClusteringSeconds", &SpeechDiarizationTimings::speakerClusteringSeconds},
        {"postProcessingSeconds", &SpeechDiarizationTimings::postProcessingSeconds},
        {"totalInferenceSeconds", &SpeechDiarizationTimings::totalInferenceSeconds},
        {"totalProcessingSeconds", &SpeechDiarizationTimings::totalProcessingSeconds},
    }};
    return fields;
}

size_t hashOptional(const std::optional<double> &value, size_t seed)
{
    seed = ::qHash(int(value.has_value()), seed);
    return value ? speechjson::hashNumber(*value, seed) : seed;
}

} // namespace

QJsonObject SpeechDiarizationSegment::toJson() const
{
    QJsonObject object {{QStringLiteral("speakerID"), speakerID}, {QStringLiteral("startTime"), startTime},
        {QStringLiteral("endTime"), endTime}};
    if (qualityScore)
        object.insert(QStringLiteral("qualityScore"), *qualityScore);
    return object;
}

Result<SpeechDiarizationSegment, DecodingErrorKind> SpeechDiarizationSegment::fromJson(
    const QJsonObject &object)
{
    speechjson::FieldReader read(object);
    SpeechDiarizationSegment segment {read.string(QStringLiteral("speakerID")),
        read.number(QStringLiteral("startTime")), read.number(QStringLiteral("endTime")),
        read.optionalNumber(QStringLiteral("qualityScore"))};
    if (read.failure())
        return tl::unexpected(*read.failure());
    return segment;
}

QJsonObject SpeechDiarizationTimings::toJson() const
{
    QJsonObject object;
    for (const auto &[key, field] : timingFields())
        object.insert(QLatin1String(key), this->*field);
    return object;
}

Result<SpeechDiarizationTimings, DecodingErrorKind> SpeechDiarizationTimings::fromJson(
    const QJsonObject &object)
{
    speechjson::FieldReader read(object);
    SpeechDiarizationTimings timings;
    for (const auto &[key, field] : timingFields())
        timings.*field = read.number(QLatin1String(key));
    if (read.failure())
        return tl::unexpected(*read.failure());
    return timings;
}

qint64 SpeechDiarizationResult::speakerCount() const
{
    QSet<QString> speakers;
    for (const SpeechDiarizationSegment &segment : segments)
        speakers.insert(segment.speakerID);
    return speakers.size();
}

QJsonObject SpeechDiarizationResult::toJson() const
{
    QJsonArray list;
    for (const SpeechDiarizationSegment &segment : segments)
        list.append(segment.toJson());
    QJsonObject object {{QStringLiteral("segments"), list}};
    if (timings)
        object.insert(QStringLiteral("timings"), timings->toJson());
    object.insert(QStringLiteral("wallTimeSeconds"), wallTimeSeconds);
    object.insert(QStringLiteral("modelPreparationSeconds"), modelPreparationSeconds);
    if (audioDurationSeconds)
        object.insert(QStringLiteral("audioDurationSeconds"), *audioDurationSeconds);
    return object;
}

Result<SpeechDiarizationResult, DecodingErrorKind> SpeechDiarizationResult::fromJson(
    const QJsonObject &object)
{
    const QJsonValue list = object.value(QStringLiteral("segments"));
    if (!list.isArray())
        return fail(
            DecodingErrorKind::typeMismatch, QStringLiteral("Expected an array for key \"segments\"."));
    SpeechDiarizationResult result;
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject())
            return fail(DecodingErrorKind::typeMismatch, QStringLiteral("Expected a segment object."));
        auto segment = SpeechDiarizationSegment::fromJson(element.toObject());
        if (!segment)
            return tl::unexpected(segment.error());
        result.segments.append(*segment);
    }
    const QJsonValue timings = object.value(QStringLiteral("timings"));
    if (!timings.isUndefined() && !timings.isNull()) {
        if (!timings.isObject())
            return fail(
                DecodingErrorKind::typeMismatch, QStringLiteral("Expected an object for key \"timings\"."));
        auto decoded = SpeechDiarizationTimings::fromJson(timings.toObject());
        if (!decoded)
            return tl::unexpected(decoded.error());
        result.timings = *decoded;
    }
    speechjson::FieldReader read(object);
    result.wallTimeSeconds = read.number(QStringLiteral("wallTimeSeconds"));
    result.modelPreparationSeconds = read.number(QStringLiteral("modelPreparationSeconds"));
    result.audioDurationSeconds = read.optionalNumber(QStringLiteral("audioDurationSeconds"));
    if (read.failure())
        return tl::unexpected(*read.failure());
    return result;
}

size_t qHash(const SpeechDiarizationSegment &segment, size_t seed) noexcept
{
    seed = qHash(segment.speakerID, seed);
    seed = speechjson::hashNumber(segment.startTime, seed);
    seed = speechjson::hashNumber(segment.endTime, seed);
    return hashOptional(segment.qualityScore, seed);
}

size_t qHash(const SpeechDiarizationTimings &timings, size_t seed) noexcept
{
    for (const auto &[key, field] : timingFields())
        seed = speechjson::hashNumber(timings.*field, seed);
    return seed;
}

size_t qHash(const SpeechDiarizationResult &result, size_t seed) noexcept
{
    for (const SpeechDiarizationSegment &segment : result.segments)
        seed = qHash(segment, seed);
    seed = ::qHash(int(result.timings.has_value()), seed);
    if (result.timings)
        seed = qHash(*result.timings, seed);
    seed = speechjson::hashNumber(result.wallTimeSeconds, seed);
    seed = speechjson::hashNumber(result.modelPreparationSeconds, seed);
    return hashOptional(result.audioDurationSeconds, seed);
}

} // namespace murmelo
