#include "Services/Meetings/MeetingDiagnosticsTimings.h"

#include "Services/Meetings/MeetingJson.h"

namespace murmelo {

QJsonObject MeetingDiagnosticsTimings::Stage::toJson() const
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("durationMs"), durationMs}};
}

Result<MeetingDiagnosticsTimings::Stage, DecodingErrorKind> MeetingDiagnosticsTimings::Stage::fromJson(
    const QJsonObject &object)
{
    meetingjson::FieldReader read(object);
    Stage stage {read.string(QStringLiteral("name")), read.integer(QStringLiteral("durationMs"))};
    if (read.failure())
        return tl::unexpected(*read.failure());
    return stage;
}

QJsonObject MeetingDiagnosticsTimings::toJson() const
{
    QJsonObject object {
        {QStringLiteral("generatedAt"), meetingjson::encodeDate(generatedAt)},
        {QStringLiteral("stages"), meetingjson::encodeArray(stages)},
    };
    if (transcriptWordCount)
        object.insert(QStringLiteral("transcriptWordCount"), *transcriptWordCount);
    if (summaryWordCount)
        object.insert(QStringLiteral("summaryWordCount"), *summaryWordCount);
    if (failureStage)
        object.insert(QStringLiteral("failureStage"), *failureStage);
    return object;
}

Result<MeetingDiagnosticsTimings, DecodingErrorKind> MeetingDiagnosticsTimings::fromJson(
    const QJsonObject &object)
{
    meetingjson::FieldReader read(object);
    MeetingDiagnosticsTimings timings;
    timings.generatedAt = read.date(QStringLiteral("generatedAt"));
    const QJsonArray stages = read.array(QStringLiteral("stages"));
    timings.transcriptWordCount = read.optionalInteger(QStringLiteral("transcriptWordCount"));
    timings.summaryWordCount = read.optionalInteger(QStringLiteral("summaryWordCount"));
    timings.failureStage = read.optionalString(QStringLiteral("failureStage"));
    if (read.failure())
        return tl::unexpected(*read.failure());
    auto decodedStages = meetingjson::decodeArray<Stage>(stages, &Stage::fromJson);
    if (!decodedStages)
        return tl::unexpected(decodedStages.error());
    timings.stages = std::move(*decodedStages);
    return timings;
}

} // namespace murmelo
