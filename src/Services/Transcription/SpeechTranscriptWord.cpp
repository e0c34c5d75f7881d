#include "Services/Transcription/SpeechTranscriptWord.h"

#include "Services/Transcription/SpeechJsonFields.h"

#include <QHash>

namespace murmelo {

namespace {

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || speechjson::canonical(*a) == speechjson::canonical(*b);
}

} // namespace

bool SpeechTranscriptWord::operator==(const SpeechTranscriptWord &other) const
{
    return speechjson::canonical(text) == speechjson::canonical(other.text) && startTime == other.startTime
        && endTime == other.endTime && sameText(speakerID, other.speakerID) && confidence == other.confidence
        && kind == other.kind;
}

QJsonObject SpeechTranscriptWord::toJson() const
{
    QJsonObject object {{QStringLiteral("text"), text}, {QStringLiteral("startTime"), startTime},
        {QStringLiteral("endTime"), endTime}};
    if (speakerID)
        object.insert(QStringLiteral("speakerID"), *speakerID);
    if (confidence)
        object.insert(QStringLiteral("confidence"), *confidence);
    object.insert(QStringLiteral("kind"), enumToString(kind));
    return object;
}

Result<SpeechTranscriptWord, DecodingErrorKind> SpeechTranscriptWord::fromJson(const QJsonObject &object)
{
    speechjson::FieldReader read(object);
    SpeechTranscriptWord word {read.string(QStringLiteral("text")), read.number(QStringLiteral("startTime")),
        read.number(QStringLiteral("endTime")), read.optionalString(QStringLiteral("speakerID")),
        read.optionalNumber(QStringLiteral("confidence"))};
    const QString kindText = read.string(QStringLiteral("kind"));
    if (read.failure())
        return tl::unexpected(*read.failure());
    auto kind = decodeRawValue<Kind>(QJsonValue(kindText), QStringLiteral("Kind"));
    if (!kind)
        return tl::unexpected(kind.error());
    word.kind = *kind;
    return word;
}

size_t qHash(const SpeechTranscriptWord &word, size_t seed) noexcept
{
    seed = qHash(speechjson::canonical(word.text), seed);
    seed = speechjson::hashNumber(word.startTime, seed);
    seed = speechjson::hashNumber(word.endTime, seed);
    seed = ::qHash(int(word.speakerID.has_value()), seed);
    if (word.speakerID)
        seed = qHash(speechjson::canonical(*word.speakerID), seed);
    seed = ::qHash(int(word.confidence.has_value()), seed);
    if (word.confidence)
        seed = speechjson::hashNumber(*word.confidence, seed);
    return qHash(enumToString(word.kind), seed);
}

} // namespace murmelo
