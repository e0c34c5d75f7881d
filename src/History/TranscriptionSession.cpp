#include "History/TranscriptionSession.h"

#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 referenceEpochOffset = 978'307'200;

const QString idKey = QStringLiteral("id");
const QString timestampKey = QStringLiteral("timestamp");
const QString durationKey = QStringLiteral("durationSeconds");
const QString activeKey = QStringLiteral("activeSpeakingSeconds");
const QString wordCountKey = QStringLiteral("wordCount");
const QString characterCountKey = QStringLiteral("characterCount");
const QString successKey = QStringLiteral("wasSuccessful");
const QString textKey = QStringLiteral("transcriptionText");
const QString categoryKey = QStringLiteral("audioInputCategory");
const QString featuresKey = QStringLiteral("usedFeatures");

QStringList withoutDuplicates(const QStringList &names)
{
    QStringList result;
    for (const QString &name : names) {
        if (!result.contains(name))
            result.append(name);
    }
    return result;
}

bool isNullOrMissing(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() || it->isNull();
}

} // namespace

TranscriptionSession TranscriptionSession::make(const QString &text, bool wasSuccessful,
    const QDateTime &timestamp, double durationSeconds, std::optional<double> activeSpeakingSeconds,
    std::optional<QString> audioInputCategory, QStringList usedFeatures)
{
    TranscriptionSession session;
    session.id = QUuid::createUuid();
    session.timestamp = timestamp.toUTC();
    session.durationSeconds = durationSeconds;
    session.wordCount = countWords(text);
    session.characterCount = countCharacters(text);
    session.activeSpeakingSeconds = activeSpeakingSeconds.value_or(
        std::min(durationSeconds, std::max(0.5, double(session.characterCount) / 15.0)));
    session.wasSuccessful = wasSuccessful;
    session.transcriptionText = text;
    session.audioInputCategory = std::move(audioInputCategory);
    session.usedFeatures = withoutDuplicates(usedFeatures);
    return session;
}

qint64 TranscriptionSession::countWords(const QString &text)
{
    qint64 count = 0;
    bool inWord = false;
    for (const QChar character : text) {
        const bool isSpace = character == QChar(u' ');
        if (!isSpace && !inWord)
            ++count;
        inWord = !isSpace;
    }
    return count;
}

qint64 TranscriptionSession::countCharacters(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

double TranscriptionSession::referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceEpochOffset);
}

QDateTime TranscriptionSession::fromReferenceSeconds(double seconds)
{
    const double milliseconds = (seconds + double(referenceEpochOffset)) * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(milliseconds)), Qt::UTC);
}

std::optional<QJsonObject> TranscriptionSession::toJson() const
{
    const double seconds = referenceSeconds(timestamp);
    if (!std::isfinite(seconds) || !std::isfinite(durationSeconds) || !std::isfinite(activeSpeakingSeconds))
        return std::nullopt;
    QJsonObject object {
        {idKey, id.toString(QUuid::WithoutBraces).toUpper()},
        {timestampKey, seconds},
        {durationKey, durationSeconds},
        {activeKey, activeSpeakingSeconds},
        {wordCountKey, wordCount},
        {characterCountKey, characterCount},
        {successKey, wasSuccessful},
        {textKey, transcriptionText},
    };
    if (audioInputCategory)
        object.insert(categoryKey, *audioInputCategory);
    if (!usedFeatures.isEmpty())
        object.insert(featuresKey, QJsonArray::fromStringList(usedFeatures));
    return object;
}

std::optional<TranscriptionSession> TranscriptionSession::fromJson(const QJsonObject &object)
{
    const auto idText = json::string(object, idKey);
    const auto seconds = json::number(object, timestampKey);
    const auto duration = json::number(object, durationKey);
    const auto active = json::number(object, activeKey);
    const auto words = json::integer(object, wordCountKey);
    const auto characters = json::integer(object, characterCountKey);
    const auto success = json::boolean(object, successKey);
    const auto text = json::string(object, textKey);
    if (!idText || !seconds || !duration || !active || !words || !characters || !success || !text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*idText);
    if (id.isNull() || idText->size() != 36)
        return std::nullopt;

    TranscriptionSession session;
    if (!isNullOrMissing(object, categoryKey)) {
        const auto category = json::string(object, categoryKey);
        if (!category)
            return std::nullopt;
        session.audioInputCategory = *category;
    }
    if (!isNullOrMissing(object, featuresKey)) {
        const auto features = json::stringList(object, featuresKey);
        if (!features)
            return std::nullopt;
        session.usedFeatures = *features;
    }
    session.id = id;
    session.timestamp = fromReferenceSeconds(*seconds);
    session.durationSeconds = *duration;
    session.activeSpeakingSeconds = *active;
    session.wordCount = *words;
    session.characterCount = *characters;
    session.wasSuccessful = *success;
    session.transcriptionText = *text;
    return session;
}

std::optional<QByteArray> TranscriptionSession::encodeList(const QList<TranscriptionSession> &sessions)
{
    QJsonArray array;
    for (const TranscriptionSession &session : sessions) {
        auto object = session.toJson();
        if (!object)
            return std::nullopt;
        array.append(*object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<TranscriptionSession>> TranscriptionSession::decodeList(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<TranscriptionSession> sessions;
    const QJsonArray array = document.array();
    sessions.reserve(array.size());
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            return std::nullopt;
        auto session = fromJson(value.toObject());
        if (!session)
            return std::nullopt;
        sessions.append(std::move(*session));
    }
    return sessions;
}

} // namespace murmelo
