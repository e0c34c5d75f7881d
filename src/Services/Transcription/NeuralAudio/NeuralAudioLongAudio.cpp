#include "Services/Transcription/NeuralAudio/NeuralAudioLongAudio.h"

#include <algorithm>
#include <cmath>

namespace murmelo::NeuralAudioLongAudio {

std::vector<Piece> cutAtPauses(
    const std::vector<NeuralAudioSpeechSpan> &speech, qint64 total, qint64 maxPiece)
{
    std::vector<qint64> pauses; // middles of the gaps between spans, ascending
    for (size_t i = 0; i + 1 < speech.size(); ++i) {
        if (speech[i + 1].start > speech[i].end)
            pauses.push_back((speech[i].end + speech[i + 1].start) / 2);
    }
    if (!speech.empty()) {
        if (speech.front().start > 0)
            pauses.insert(pauses.begin(), speech.front().start / 2);
        if (speech.back().end < total)
            pauses.push_back((speech.back().end + total) / 2);
    }
    std::sort(pauses.begin(), pauses.end());

    std::vector<Piece> pieces;
    qint64 start = 0;
    while (total - start > maxPiece) {
        const qint64 limit = start + maxPiece;
        // The latest pause after the start that keeps the piece within the limit.
        auto after = std::upper_bound(pauses.begin(), pauses.end(), limit);
        qint64 cut = limit;
        if (after != pauses.begin() && *std::prev(after) > start)
            cut = *std::prev(after);
        pieces.push_back({start, cut});
        start = cut;
    }
    if (total > start)
        pieces.push_back({start, total});
    return pieces;
}

NeuralAudioRecognitionResult merge(const std::vector<Piece> &pieces,
    const std::vector<NeuralAudioRecognitionResult> &results, qint64 total, const QString &separator)
{
    NeuralAudioRecognitionResult merged;
    merged.duration = double(total) / double(sampleRate);
    QStringList texts;
    double logSum = 0;
    size_t tokenCount = 0;
    bool anyTimings = false;
    std::vector<NeuralAudioTokenTiming> timings;
    const auto addTerms = [](std::optional<QStringList> &into, const std::optional<QStringList> &terms) {
        if (!terms)
            return;
        if (!into)
            into = QStringList {};
        for (const QString &term : *terms) {
            if (!into->contains(term))
                *into << term;
        }
    };
    for (size_t i = 0; i < results.size() && i < pieces.size(); ++i) {
        const auto &result = results[i];
        const double offset = double(pieces[i].start) / double(sampleRate);
        if (const QString text = result.text.trimmed(); !text.isEmpty())
            texts << text;
        merged.processingTime += result.processingTime;
        if (result.tokenTimings) {
            anyTimings = true;
            for (NeuralAudioTokenTiming token : *result.tokenTimings) {
                token.start += offset;
                token.end += offset;
                timings.push_back(token);
            }
            const size_t n = result.tokenTimings->size();
            if (n > 0 && result.confidence > 0) {
                logSum += double(n) * std::log(double(result.confidence));
                tokenCount += n;
            }
        }
        addTerms(merged.ctcDetectedTerms, result.ctcDetectedTerms);
        addTerms(merged.ctcAppliedTerms, result.ctcAppliedTerms);
    }
    merged.text = texts.join(separator);
    merged.confidence = tokenCount > 0 ? float(std::exp(logSum / double(tokenCount))) : 0.0f;
    if (anyTimings)
        merged.tokenTimings = std::move(timings);
    return merged;
}

} // namespace murmelo::NeuralAudioLongAudio
