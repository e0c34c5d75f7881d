#include "History/TranscriptionHistoryItem.h"

#include "History/TargetFieldValues.h"
#include "Support/Json.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace murmelo {

namespace {

using Failure = TranscriptionHistoryItem::DecodingFailure;
using Entries = QList<std::pair<QString, QJsonValue>>;

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// Reads the keys of one object, remembering the first failure; later reads after a
// failure return empty values and are discarded with the record.
class Reader {
public:
    explicit Reader(const QJsonObject &object)
        : m_object(object)
    {
    }

    bool failed() const { return m_failure.has_value(); }
    TypedError<Failure> failure() const { return *m_failure; }

    QString requiredString(const QString &key)
    {
        const QJsonValue value = present(key, Required::yes);
        if (!value.isString()) {
            mismatch(key);
            return {};
        }
        return value.toString();
    }

    double requiredNumber(const QString &key)
    {
        const QJsonValue value = present(key, Required::yes);
        if (!value.isDouble()) {
            mismatch(key);
            return {};
        }
        return value.toDouble();
    }

    QUuid requiredUuid(const QString &key)
    {
        const QString text = requiredString(key);
        if (failed())
            return {};
        const auto id = parseUuid(text);
        if (!id) {
            mismatch(key);
            return {};
        }
        return *id;
    }

    QDateTime requiredDate(const QString &key)
    {
        const QString text = requiredString(key);
        if (failed())
            return {};
        const auto date = json::parseDate(text);
        if (!date) {
            mismatch(key);
            return {};
        }
        return *date;
    }

    std::optional<QString> optionalString(const QString &key)
    {
        const QJsonValue value = present(key, Required::no);
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isString()) {
            mismatch(key);
            return {};
        }
        return value.toString();
    }

    std::optional<double> optionalNumber(const QString &key)
    {
        const QJsonValue value = present(key, Required::no);
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isDouble()) {
            mismatch(key);
            return {};
        }
        return value.toDouble();
    }

    std::optional<qint64> optionalInteger(const QString &key, qint64 minimum, qint64 maximum)
    {
        const QJsonValue value = present(key, Required::no);
        if (isAbsent(value))
            return std::nullopt;
        const auto number = json::integer(m_object, key);
        if (!number || *number < minimum || *number > maximum) {
            mismatch(key);
            return {};
        }
        return number;
    }

    std::optional<QUuid> optionalUuid(const QString &key)
    {
        const auto text = optionalString(key);
        if (!text)
            return std::nullopt;
        const auto id = parseUuid(*text);
        if (!id) {
            mismatch(key);
            return {};
        }
        return id;
    }

    // A raw value of an enumeration; anything outside `isKnown` fails the record.
    std::optional<QString> optionalRaw(const QString &key, bool (*isKnown)(QStringView))
    {
        const auto text = optionalString(key);
        if (text && !isKnown(*text)) {
            fail(Failure::unknownValue, key, QStringLiteral("holds an unknown value"));
            return {};
        }
        return text;
    }

    template <typename E> std::optional<E> optionalEnum(const QString &key)
    {
        const auto text = optionalString(key);
        if (!text)
            return std::nullopt;
        const auto value = enumFromString<E>(*text);
        if (!value) {
            fail(Failure::unknownValue, key, QStringLiteral("holds an unknown value"));
            return std::nullopt;
        }
        return value;
    }

    TranscriptionOrigin origin(const QString &key)
    {
        const auto text = optionalString(key);
        if (!text)
            return TranscriptionOrigin::recording;
        const auto origin = enumFromString<TranscriptionOrigin>(*text);
        if (!origin) {
            fail(Failure::unknownValue, key, QStringLiteral("holds an unknown value"));
            return {};
        }
        return *origin;
    }

private:
    enum class Required { no, yes };

    static bool isAbsent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

    QJsonValue present(const QString &key, Required required)
    {
        if (failed())
            return QJsonValue(QJsonValue::Undefined);
        const QJsonValue value = m_object.value(key);
        if (required == Required::yes && isAbsent(value)) {
            fail(Failure::missingKey, key, QStringLiteral("is missing"));
            return QJsonValue(QJsonValue::Undefined);
        }
        return value;
    }

    void mismatch(const QString &key)
    {
        fail(Failure::typeMismatch, key, QStringLiteral("has the wrong type"));
    }

    void fail(Failure kind, const QString &key, const QString &what)
    {
        if (failed())
            return;
        m_failure = TypedError<Failure> {
            kind, QStringLiteral("The history record cannot be read: \"%1\" %2.").arg(key, what), key};
    }

    const QJsonObject &m_object;
    std::optional<TypedError<Failure>> m_failure;
};

template <typename T, typename Convert>
void addOptional(Entries &entries, const char *key, const std::optional<T> &value, Convert convert)
{
    if (value)
        entries.append({QString::fromLatin1(key), convert(*value)});
}

void addText(Entries &entries, const char *key, const std::optional<QString> &value)
{
    addOptional(entries, key, value, [](const QString &text) { return QJsonValue(text); });
}

template <typename E> void addRaw(Entries &entries, const char *key, const std::optional<E> &value)
{
    addOptional(entries, key, value, [](E raw) { return QJsonValue(enumToString(raw)); });
}

void addUuid(Entries &entries, const char *key, const std::optional<QUuid> &value)
{
    addOptional(entries, key, value, [](const QUuid &id) { return QJsonValue(uuidText(id)); });
}

void addNumber(Entries &entries, const char *key, const std::optional<double> &value)
{
    addOptional(entries, key, value, [](double number) { return QJsonValue(number); });
}

void addInteger(Entries &entries, const char *key, const std::optional<qint64> &value)
{
    addOptional(entries, key, value, [](qint64 number) { return QJsonValue(number); });
}

Entries jsonEntries(const TranscriptionHistoryItem &item)
{
    Entries entries;
    entries.append({QStringLiteral("id"), uuidText(item.id)});
    entries.append({QStringLiteral("text"), item.text});
    entries.append({QStringLiteral("timestamp"),
        json::formatDate(item.timestamp, json::FractionalSeconds::milliseconds)});
    entries.append({QStringLiteral("duration"), item.duration});
    addText(entries, "audioFileID", item.audioFileID);
    addNumber(entries, "audioDuration", item.audioDuration);
    addText(entries, "pendingError", item.pendingError);
    entries.append({QStringLiteral("origin"), enumToString(item.origin)});
    addText(entries, "postProcessingMethod", item.postProcessingMethod);
    addText(entries, "rawTranscriptText", item.rawTranscriptText);
    addText(entries, "cleanedText", item.cleanedText);
    addText(entries, "llmProcessedText", item.llmProcessedText);
    addText(entries, "speakerLabeledTranscriptText", item.speakerLabeledTranscriptText);
    addText(entries, "meetingNotesMarkdown", item.meetingNotesMarkdown);
    addText(entries, "llmModelID", item.llmModelID);
    addText(entries, "llmPrompt", item.llmPrompt);
    addText(entries, "llmPromptPreset", item.llmPromptPreset);
    addText(entries, "targetAppBundleID", item.targetAppBundleID);
    addText(entries, "targetAppName", item.targetAppName);
    addText(entries, "targetAppStableKey", item.targetAppStableKey);
    addInteger(entries, "targetAppProcessID",
        item.targetAppProcessID ? std::optional<qint64>(*item.targetAppProcessID) : std::nullopt);
    addRaw(entries, "targetAppDetectionSource", item.targetAppDetectionSource);
    addRaw(entries, "targetAppDetectionStatus", item.targetAppDetectionStatus);
    addUuid(entries, "targetDecisionID", item.targetDecisionID);
    addUuid(entries, "matchedRuleID", item.matchedRuleID);
    addText(entries, "matchedRuleMatchType", item.matchedRuleMatchType);
    addUuid(entries, "matchedTemplateID", item.matchedTemplateID);
    addText(entries, "matchedTemplateFamily", item.matchedTemplateFamily);
    addInteger(entries, "asrProcessingDurationMs", item.asrProcessingDurationMs);
    addInteger(entries, "llmProcessingDurationMs", item.llmProcessingDurationMs);
    return entries;
}

QByteArray compactJson(const QJsonValue &value)
{
    // A one-element array serialises any value; strip the brackets.
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool isBlank(const std::optional<QString> &value)
{
    return !value || value->trimmed().isEmpty();
}

QString firstNonEmptyTrimmed(
    std::initializer_list<const std::optional<QString> *> candidates, const QString &last)
{
    for (const auto *candidate : candidates) {
        if (*candidate) {
            const QString trimmed = (*candidate)->trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return last.trimmed();
}

qint64 graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qint64 lineFeedCount(const QString &text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A carriage return and line feed make one character that is not a line feed.
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            ++count;
    }
    return count;
}

template <typename T> size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace

bool TranscriptionHistoryItem::MenuBarDisplaySnapshot::isExpandable() const
{
    if (newlineCount > 20)
        return true;
    return text.size() > 1500 && graphemeCount(text) > 1500;
}

qint64 TranscriptionHistoryItem::MenuBarDisplaySnapshot::hiddenLineCount() const
{
    return std::max<qint64>(newlineCount - 20, 0);
}

bool TranscriptionHistoryItem::isPendingAudio() const
{
    return audioFileID.has_value() && text.trimmed().isEmpty();
}

QJsonObject TranscriptionHistoryItem::toJson() const
{
    QJsonObject object;
    for (const auto &[key, value] : jsonEntries(*this))
        object.insert(key, value);
    return object;
}

QByteArray TranscriptionHistoryItem::toJsonBytes() const
{
    QByteArray bytes("{");
    bool first = true;
    for (const auto &[key, value] : jsonEntries(*this)) {
        if (!first)
            bytes.append(',');
        first = false;
        bytes.append(compactJson(key)).append(':').append(compactJson(value));
    }
    bytes.append('}');
    return bytes;
}

Result<TranscriptionHistoryItem, TranscriptionHistoryItem::DecodingFailure>
TranscriptionHistoryItem::fromJson(const QJsonObject &object)
{
    Reader read(object);
    TranscriptionHistoryItem item;
    item.id = read.requiredUuid(QStringLiteral("id"));
    item.text = read.requiredString(QStringLiteral("text"));
    item.timestamp = read.requiredDate(QStringLiteral("timestamp"));
    item.duration = read.requiredNumber(QStringLiteral("duration"));
    item.audioFileID = read.optionalString(QStringLiteral("audioFileID"));
    item.audioDuration = read.optionalNumber(QStringLiteral("audioDuration"));
    item.pendingError = read.optionalString(QStringLiteral("pendingError"));
    item.origin = read.origin(QStringLiteral("origin"));
    item.postProcessingMethod = read.optionalString(QStringLiteral("postProcessingMethod"));
    item.rawTranscriptText = read.optionalString(QStringLiteral("rawTranscriptText"));
    item.cleanedText = read.optionalString(QStringLiteral("cleanedText"));
    item.llmProcessedText = read.optionalString(QStringLiteral("llmProcessedText"));
    item.speakerLabeledTranscriptText = read.optionalString(QStringLiteral("speakerLabeledTranscriptText"));
    item.meetingNotesMarkdown = read.optionalString(QStringLiteral("meetingNotesMarkdown"));
    item.llmModelID = read.optionalString(QStringLiteral("llmModelID"));
    item.llmPrompt = read.optionalString(QStringLiteral("llmPrompt"));
    item.llmPromptPreset = read.optionalString(QStringLiteral("llmPromptPreset"));
    item.targetAppBundleID = read.optionalString(QStringLiteral("targetAppBundleID"));
    item.targetAppName = read.optionalString(QStringLiteral("targetAppName"));
    item.targetAppStableKey = read.optionalString(QStringLiteral("targetAppStableKey"));
    if (const auto pid = read.optionalInteger(QStringLiteral("targetAppProcessID"),
            std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))
        item.targetAppProcessID = qint32(*pid);
    item.targetAppDetectionSource
        = read.optionalEnum<ActiveAppDetectionSource>(QStringLiteral("targetAppDetectionSource"));
    item.targetAppDetectionStatus
        = read.optionalEnum<ActiveAppDetectionStatus>(QStringLiteral("targetAppDetectionStatus"));
    item.targetDecisionID = read.optionalUuid(QStringLiteral("targetDecisionID"));
    item.matchedRuleID = read.optionalUuid(QStringLiteral("matchedRuleID"));
    item.matchedRuleMatchType
        = read.optionalRaw(QStringLiteral("matchedRuleMatchType"), &TargetFieldValues::isRuleMatchType);
    item.matchedTemplateID = read.optionalUuid(QStringLiteral("matchedTemplateID"));
    item.matchedTemplateFamily
        = read.optionalRaw(QStringLiteral("matchedTemplateFamily"), &TargetFieldValues::isTemplateFamily);
    constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
    constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
    item.asrProcessingDurationMs
        = read.optionalInteger(QStringLiteral("asrProcessingDurationMs"), int64Min, int64Max);
    item.llmProcessingDurationMs
        = read.optionalInteger(QStringLiteral("llmProcessingDurationMs"), int64Min, int64Max);
    if (read.failed())
        return tl::unexpected(read.failure());
    return item;
}

bool TranscriptionHistoryItem::hasLLMProcessedText() const
{
    // Not trimmed: a rewrite made only of spaces still counts.
    return llmProcessedText.has_value() && !llmProcessedText->isEmpty();
}

bool TranscriptionHistoryItem::hasMeetingNotes() const
{
    return !isBlank(meetingNotesMarkdown);
}

bool TranscriptionHistoryItem::hasSpeakerTranscript() const
{
    return !isBlank(speakerLabeledTranscriptText);
}

QString TranscriptionHistoryItem::transcriptVariantText() const
{
    return firstNonEmptyTrimmed({&cleanedText, &rawTranscriptText}, text);
}

QString TranscriptionHistoryItem::transcriptSourceText() const
{
    return firstNonEmptyTrimmed({&rawTranscriptText, &cleanedText}, text);
}

QList<TranscriptTextVariant> TranscriptionHistoryItem::availableTextVariants() const
{
    QList<TranscriptTextVariant> variants {TranscriptTextVariant::processed};
    if (hasMeetingNotes())
        variants.append(TranscriptTextVariant::meetingNotes);
    if (hasLLMProcessedText() && !transcriptVariantText().isEmpty())
        variants.append(TranscriptTextVariant::transcript);
    if (hasSpeakerTranscript())
        variants.append(TranscriptTextVariant::speakerTranscript);
    return variants;
}

QString TranscriptionHistoryItem::textFor(TranscriptTextVariant variant) const
{
    switch (variant) {
    case TranscriptTextVariant::processed:
        return text;
    case TranscriptTextVariant::meetingNotes:
        return meetingNotesMarkdown ? meetingNotesMarkdown->trimmed() : text;
    case TranscriptTextVariant::transcript:
        return transcriptVariantText();
    case TranscriptTextVariant::speakerTranscript:
        return speakerLabeledTranscriptText ? speakerLabeledTranscriptText->trimmed() : text;
    }
    return text;
}

QString TranscriptionHistoryItem::displayLabel(TranscriptTextVariant variant) const
{
    if (variant == TranscriptTextVariant::processed)
        return hasLLMProcessedText() ? QStringLiteral("AI") : QStringLiteral("Original");
    return transcriptTextVariantTitle(variant);
}

bool TranscriptionHistoryItem::supportsMeetingNotes() const
{
    if (isPendingAudio())
        return false;
    if (hasMeetingNotes())
        return true;
    return !transcriptSourceText().isEmpty() && hasSpeakerTranscript();
}

std::optional<QString> TranscriptionHistoryItem::formattedDuration() const
{
    const double value = audioDuration.value_or(duration);
    if (!(value > 0))
        return std::nullopt;
    constexpr double limit = 9.2e18; // whole seconds must fit a signed 64-bit count
    const qint64 seconds = qint64(std::trunc(std::min(value, limit)));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TranscriptionHistoryItem::formattedDate(const QTimeZone &zone) const
{
    return QLocale().toString(timestamp.toTimeZone(zone), QStringLiteral("MMM d, yyyy"));
}

bool TranscriptionHistoryItem::isToday(const QDateTime &now, const QTimeZone &zone) const
{
    return timestamp.toTimeZone(zone).date() == now.toTimeZone(zone).date();
}

QString TranscriptionHistoryItem::relativeTime(const QDateTime &now, const QTimeZone &zone) const
{
    const qint64 seconds = timestamp.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QStringLiteral("%1m ago").arg(seconds / 60);
    const QDate day = timestamp.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return QStringLiteral("%1h ago").arg(seconds / 3600);
    if (day == today.addDays(-1))
        return QStringLiteral("yesterday");
    const QDateTime local = timestamp.toTimeZone(zone);
    if (seconds < 604800)
        return QLocale().toString(local, QStringLiteral("dddd")).toLower();
    return QLocale().toString(local, QStringLiteral("MMM d")).toLower();
}

std::optional<QString> TranscriptionHistoryItem::resolvedTargetApp() const
{
    if (targetAppName) {
        const QString name = targetAppName->trimmed();
        if (!name.isEmpty() && name.toLower() != QLatin1String("unknown"))
            return name;
    }
    if (targetAppDetectionStatus == ActiveAppDetectionStatus::unresolved)
        return std::nullopt;
    if (targetAppBundleID) {
        const QString bundle = targetAppBundleID->trimmed();
        if (!bundle.isEmpty())
            return bundle;
    }
    return std::nullopt;
}

std::optional<QString> TranscriptionHistoryItem::targetDisplayName() const
{
    if (auto resolved = resolvedTargetApp())
        return resolved;
    if (targetAppDetectionStatus == ActiveAppDetectionStatus::unresolved)
        return QStringLiteral("Unresolved Target");
    return std::nullopt;
}

TranscriptionHistoryItem::MenuBarDisplaySnapshot TranscriptionHistoryItem::menuBarDisplaySnapshot(
    TranscriptTextVariant variant, const QDateTime &now, const QTimeZone &zone) const
{
    MenuBarDisplaySnapshot snapshot;
    snapshot.text = textFor(variant).trimmed();
    snapshot.newlineCount = lineFeedCount(snapshot.text);
    snapshot.relativeTime = relativeTime(now, zone);
    snapshot.formattedDuration = formattedDuration();
    snapshot.targetAppName = resolvedTargetApp();
    return snapshot;
}

size_t qHash(const TranscriptionHistoryItem &item, size_t seed)
{
    seed = qHashMulti(seed, item.id, item.text, item.timestamp, item.duration);
    seed = hashOptional(item.audioFileID, seed);
    seed = hashOptional(item.audioDuration, seed);
    seed = hashOptional(item.pendingError, seed);
    seed = qHashMulti(seed, int(item.origin));
    for (const auto *text :
        {&item.postProcessingMethod, &item.rawTranscriptText, &item.cleanedText, &item.llmProcessedText,
            &item.speakerLabeledTranscriptText, &item.meetingNotesMarkdown, &item.llmModelID, &item.llmPrompt,
            &item.llmPromptPreset, &item.targetAppBundleID, &item.targetAppName, &item.targetAppStableKey})
        seed = hashOptional(*text, seed);
    seed = hashOptional(item.targetAppProcessID, seed);
    seed = hashOptional(item.targetAppDetectionSource, seed);
    seed = hashOptional(item.targetAppDetectionStatus, seed);
    seed = hashOptional(item.targetDecisionID, seed);
    seed = hashOptional(item.matchedRuleID, seed);
    seed = hashOptional(item.matchedRuleMatchType, seed);
    seed = hashOptional(item.matchedTemplateID, seed);
    seed = hashOptional(item.matchedTemplateFamily, seed);
    seed = hashOptional(item.asrProcessingDurationMs, seed);
    seed = hashOptional(item.llmProcessingDurationMs, seed);
    return seed;
}

} // namespace murmelo
