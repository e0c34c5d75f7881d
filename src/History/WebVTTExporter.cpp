#include "History/WebVTTExporter.h"

#include "Support/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

const QChar wordStartMark(0x2581);

bool isBlank(QChar character)
{
    return character == QChar(u'\t') || character.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The text cut into user-perceived characters, as views into `text`.
QList<QStringView> graphemes(const QString &text)
{
    QList<QStringView> result;
    if (text.isEmpty())
        return result;
    result.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        result.append(QStringView(text).mid(previous, next - previous));
        previous = next;
    }
    return result;
}

// Below U+0300 every UTF-16 unit is a character of its own (no combining marks, no
// surrogates), which spares the boundary search for most text.
bool isSimpleText(QStringView text)
{
    return std::all_of(
        text.begin(), text.end(), [](QChar character) { return character.unicode() < 0x0300; });
}

qsizetype graphemeLength(const QString &text)
{
    if (isSimpleText(text))
        return text.size();
    return graphemes(text).size();
}

bool isPunctuationText(const QString &text)
{
    if (graphemeLength(text) != 1)
        return false;
    const char32_t codePoint = text.toUcs4().value(0);
    switch (QChar::category(codePoint)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

bool isWhiteSpaceCharacter(QStringView grapheme)
{
    return !grapheme.isEmpty() && grapheme.at(0).isSpace();
}

const QRegularExpression &whiteSpaceRun()
{
    static const QRegularExpression expression(QStringLiteral("\\s+"));
    return expression;
}

struct ClassifiedToken {
    QString text;
    bool startsWithMarker = false;
    bool isEmpty = false;
    bool isPunctuation = false;
    bool hasLeadingSpace = false;
};

ClassifiedToken classifyToken(const QString &token)
{
    ClassifiedToken result;
    QString working = token;
    if (working.contains(wordStartMark)) {
        result.startsWithMarker = working.startsWith(wordStartMark);
        working.replace(wordStartMark, QChar(u' '));
        result.hasLeadingSpace = working.startsWith(QChar(u' '));
    }
    if (working.startsWith(QStringLiteral("@@"))) {
        working.remove(0, 2);
        result.startsWithMarker = true;
        result.hasLeadingSpace = true;
    }
    result.text = trimmedBlanks(working);
    result.isEmpty = result.text.isEmpty();
    result.isPunctuation = !result.isEmpty && isPunctuationText(result.text);
    return result;
}

} // namespace

QString WebVTTExporter::emptyTranscriptMessage()
{
    return QStringLiteral("Murmelo could not export an empty transcript.");
}

Result<void, WebVTTExportErrorKind> WebVTTExporter::exportTo(
    const WebVTTPayload &payload, const QString &filePath) const
{
    auto document = makeDocument(payload, QDateTime::currentDateTime());
    if (!document)
        return tl::unexpected(document.error());
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        return fail(WebVTTExportErrorKind::cannotCreateFolder,
            QStringLiteral("Murmelo could not create the folder for the subtitle file."),
            QStringLiteral("mkpath failed"));
    }
    const auto written = writeFileAtomically(filePath, document->toUtf8());
    if (!written) {
        return fail(WebVTTExportErrorKind::cannotWrite,
            QStringLiteral("Murmelo could not write the subtitle file."), written.error().details);
    }
    return {};
}

Result<QString, WebVTTExportErrorKind> WebVTTExporter::makeDocument(
    const WebVTTPayload &payload, const QDateTime &exportTime) const
{
    const QString text = payload.text.trimmed();
    if (text.isEmpty())
        return fail(WebVTTExportErrorKind::emptyTranscript, emptyTranscriptMessage());

    QList<SubtitleCue> cues;
    if (payload.tokenTimings && !payload.tokenTimings->isEmpty())
        cues = alignCues(timedCues(*payload.tokenTimings), text);
    if (cues.isEmpty())
        cues = estimatedCues(text, estimatedDuration(text, payload.duration));

    QStringList lines {QStringLiteral("WEBVTT"), QString(),
        QStringLiteral("NOTE Generated by Murmelo on ")
            + QLocale().toString(exportTime.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm")),
        QString()};
    for (const SubtitleCue &cue : std::as_const(cues)) {
        lines.append(QString::number(cue.index));
        lines.append(timestamp(cue.start) + QStringLiteral(" --> ") + timestamp(cue.end));
        lines.append(escapedCueText(cue.text));
        lines.append(QString());
    }
    if (!lines.last().isEmpty())
        lines.append(QString());
    return lines.join(QChar(u'\n'));
}

QString WebVTTExporter::timestamp(double seconds)
{
    // Far beyond any recording, and short of where the integer parts would overflow.
    constexpr double longest = 1e12;
    double t = std::isfinite(seconds) ? std::clamp(seconds, 0.0, longest) : 0.0;
    const auto hours = qint64(t / 3600);
    const auto minutes = qint64(std::fmod(t, 3600) / 60);
    const auto wholeSeconds = qint64(std::fmod(t, 60));
    const auto milliseconds = qint64((t - std::floor(t)) * 1000);
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", hours, minutes, wholeSeconds, milliseconds);
}

QString WebVTTExporter::escapedCueText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        if (character == QChar(u'&'))
            result += QStringLiteral("&amp;");
        else if (character == QChar(u'<'))
            result += QStringLiteral("&lt;");
        else if (character == QChar(u'>'))
            result += QStringLiteral("&gt;");
        else
            result += character;
    }
    return result;
}

QList<WebVTTExporter::WordSegment> WebVTTExporter::wordSegments(const QList<SpeechTokenTiming> &timings)
{
    QList<WordSegment> words;
    QString currentText;
    std::optional<double> currentStart;
    double currentEnd = 0;
    auto closeWord = [&] {
        if (currentText.isEmpty())
            return;
        const QString trimmed = trimmedBlanks(currentText);
        if (!trimmed.isEmpty())
            words.append({trimmed, currentStart.value_or(0), currentEnd, isPunctuationText(trimmed)});
        currentText.clear();
        currentStart.reset();
    };
    for (const SpeechTokenTiming &timing : timings) {
        const ClassifiedToken token = classifyToken(timing.token);
        if (token.isEmpty) {
            if (currentStart) {
                currentEnd = std::max(currentEnd, timing.endTime);
                closeWord();
            }
            continue;
        }
        if (token.startsWithMarker || token.hasLeadingSpace)
            closeWord();
        if (!currentStart)
            currentStart = timing.startTime;
        currentText += token.text;
        currentEnd = timing.endTime;
        if (token.isPunctuation)
            closeWord();
    }
    closeWord();
    return words;
}

QString WebVTTExporter::joinedText(const QList<WordSegment> &words)
{
    QString text;
    for (const WordSegment &word : words) {
        if (text.isEmpty())
            text = word.text;
        else if (word.isPunctuation || text.endsWith(QChar(u'-')) || text.endsWith(QChar(u'\''))
            || text.endsWith(QChar(0x2019)))
            text += word.text;
        else
            text += QChar(u' ') + word.text;
    }
    return text;
}

QList<WebVTTExporter::SubtitleCue> WebVTTExporter::timedCues(const QList<SpeechTokenTiming> &timings) const
{
    const QList<WordSegment> words = wordSegments(timings);
    QList<SubtitleCue> cues;
    QList<WordSegment> gathered;
    std::optional<double> cueStart;
    double previousEnd = 0;
    auto closeCue = [&] {
        if (gathered.isEmpty())
            return;
        const double duration = std::max(gathered.last().end - *cueStart, minCueDuration);
        cues.append(
            {int(cues.size()) + 1, *cueStart, *cueStart + duration, wrappedLines(joinedText(gathered))});
        gathered.clear();
        cueStart.reset();
    };
    for (const WordSegment &word : words) {
        if (gathered.isEmpty()) {
            gathered.append(word);
            cueStart = word.start;
        } else {
            const double span = std::max(word.end - *cueStart, minCueDuration);
            const bool startsNewCue = span > maxCueDuration || gathered.size() + 1 > maxWordsPerCue
                || word.start - previousEnd > newCueGapThreshold;
            if (startsNewCue) {
                closeCue();
                gathered.append(word);
                cueStart = word.start;
            } else {
                gathered.append(word);
            }
        }
        previousEnd = word.end;
    }
    closeCue();
    return cues;
}

QList<WebVTTExporter::SubtitleCue> WebVTTExporter::alignCues(
    const QList<SubtitleCue> &cues, const QString &transcript) const
{
    if (cues.isEmpty())
        return cues;
    const QList<QStringView> characters = graphemes(transcript);
    qsizetype cursor = 0;
    QList<SubtitleCue> aligned;
    for (const SubtitleCue &cue : cues) {
        QString compact = cue.text;
        compact.remove(whiteSpaceRun());
        const QList<QStringView> target = graphemes(compact);
        if (target.isEmpty()) {
            aligned.append(cue);
            continue;
        }
        qsizetype position = cursor;
        qsizetype matched = 0;
        while (position < characters.size() && matched < target.size()) {
            if (isWhiteSpaceCharacter(characters.at(position))) {
                ++position;
            } else if (characters.at(position) == target.at(matched)) {
                ++position;
                ++matched;
            } else {
                return {};
            }
        }
        if (matched < target.size())
            return {};
        SubtitleCue result = cue;
        const qsizetype from = characters.at(cursor).data() - transcript.data();
        const qsizetype to = position < characters.size() ? characters.at(position).data() - transcript.data()
                                                          : transcript.size();
        result.text = wrappedLines(transcript.mid(from, to - from).trimmed());
        aligned.append(result);
        cursor = position;
    }
    return aligned;
}

double WebVTTExporter::estimatedDuration(const QString &text, double reportedDuration) const
{
    if (std::isfinite(reportedDuration) && reportedDuration > 0.5)
        return reportedDuration;
    const double words = std::max(1, wordCount(text));
    return std::max(words * 0.5, words / estimatedWordsPerSecond);
}

int WebVTTExporter::wordCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    int count = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        const QStringView piece = QStringView(text).mid(previous, next - previous);
        if (std::any_of(
                piece.begin(), piece.end(), [](QChar character) { return character.isLetterOrNumber(); }))
            ++count;
        previous = next;
    }
    return std::max(1, count);
}

QStringList WebVTTExporter::textChunks(const QString &text) const
{
    QStringList sentences;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        const QString sentence = text.mid(previous, next - previous).trimmed();
        if (!sentence.isEmpty())
            sentences.append(sentence);
        previous = next;
    }
    if (sentences.isEmpty()) {
        for (const QString &line :
            text.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]")))) {
            const QString trimmed = trimmedBlanks(line);
            if (!trimmed.isEmpty())
                sentences.append(trimmed);
        }
    }
    const int group = std::min(maxWordsPerCue, preferredWordsPerCue);
    QStringList chunks;
    for (const QString &sentence : std::as_const(sentences)) {
        const QStringList words = sentence.trimmed().split(whiteSpaceRun(), Qt::SkipEmptyParts);
        QStringList gathered;
        for (const QString &word : words) {
            gathered.append(word);
            if (gathered.size() >= group) {
                chunks.append(gathered.join(QChar(u' ')));
                gathered.clear();
            }
        }
        if (!gathered.isEmpty())
            chunks.append(gathered.join(QChar(u' ')));
    }
    return chunks;
}

WebVTTExporter::Chunks WebVTTExporter::mergeChunks(const Chunks &chunks, int slots)
{
    const int count = int(chunks.texts.size());
    if (slots <= 0 || slots >= count)
        return chunks;
    int weightSum = 0;
    for (int weight : chunks.weights)
        weightSum += weight;
    const double total = std::max(weightSum, count);
    const double target = std::max(1.0, std::ceil(total / double(slots)));

    Chunks groups;
    QStringList groupTexts;
    int groupWeight = 0;
    for (int index = 0; index < count; ++index) {
        groupTexts.append(chunks.texts.at(index));
        groupWeight += chunks.weights.at(index);
        const int slotsLeft = slots - int(groups.texts.size()) - 1;
        const int chunksLeft = count - index - 1;
        if (groupWeight >= target || slotsLeft <= 0 || slotsLeft >= chunksLeft) {
            groups.texts.append(groupTexts.join(QChar(u' ')));
            groups.weights.append(groupWeight);
            groupTexts.clear();
            groupWeight = 0;
        }
    }
    if (!groupTexts.isEmpty()) {
        groups.texts.append(groupTexts.join(QChar(u' ')));
        groups.weights.append(groupWeight);
    }
    while (groups.texts.size() > slots) {
        const QString lastText = groups.texts.takeLast();
        const int lastWeight = groups.weights.takeLast();
        groups.texts.last() += QChar(u' ') + lastText;
        groups.weights.last() += lastWeight;
    }
    return groups;
}

double WebVTTExporter::chunkDuration(int remainingChunks, double share, double remainingTime) const
{
    if (remainingChunks == 0)
        return std::max(minCueDuration, std::min(maxCueDuration, remainingTime));
    const double available = std::max(minCueDuration, remainingTime - remainingChunks * minCueDuration);
    double duration = std::min(share, available);
    duration = std::max(duration, minCueDuration);
    duration = std::min(duration, maxCueDuration);
    if (duration > remainingTime)
        duration = remainingTime / (remainingChunks + 1);
    return std::max(0.8, duration);
}

QList<WebVTTExporter::SubtitleCue> WebVTTExporter::estimatedCues(const QString &text, double duration) const
{
    const SubtitleCue single {1, 0, std::max(minCueDuration, duration), wrappedLines(text)};
    Chunks chunks {textChunks(text), {}};
    if (chunks.texts.isEmpty())
        return {single};
    for (const QString &chunk : std::as_const(chunks.texts))
        chunks.weights.append(wordCount(chunk));
    const int slots = std::max(1, int(std::floor(duration / minCueDuration)));
    if (slots < chunks.texts.size())
        chunks = mergeChunks(chunks, slots);

    int weightSum = 0;
    for (int weight : std::as_const(chunks.weights))
        weightSum += weight;
    const double total = std::max<int>(weightSum, int(chunks.texts.size()));

    QList<SubtitleCue> cues;
    double cursor = 0;
    const int count = int(chunks.texts.size());
    for (int index = 0; index < count; ++index) {
        const double weight = std::max(chunks.weights.at(index), 1);
        const int rest = count - index - 1;
        const double remaining = std::max(duration - cursor, 0.0);
        if (remaining <= 0)
            break;
        const double share = duration * (weight / total);
        const double end = std::min(cursor + chunkDuration(rest, share, remaining), duration);
        cues.append({int(cues.size()) + 1, cursor, end, wrappedLines(chunks.texts.at(index))});
        cursor = end;
    }
    if (cues.isEmpty())
        return {single};
    if (cues.last().end < duration)
        cues.last().end = cues.last().end + (duration - cues.last().end);
    return cues;
}

QString WebVTTExporter::wrappedLines(const QString &text) const
{
    QString flattened = text;
    flattened.replace(whiteSpaceRun(), QStringLiteral(" "));
    flattened = flattened.trimmed();
    if (flattened.isEmpty())
        return {};
    QStringList lines;
    QString current;
    for (const QString &word : flattened.split(QChar(u' '), Qt::SkipEmptyParts)) {
        const QString candidate = current.isEmpty() ? word : current + QChar(u' ') + word;
        if (graphemeLength(candidate) > maxLineLength) {
            if (!current.isEmpty())
                lines.append(current);
            current = word;
        } else {
            current = candidate;
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines.join(QChar(u'\n'));
}

} // namespace murmelo
