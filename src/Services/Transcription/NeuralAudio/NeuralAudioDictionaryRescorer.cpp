#include "Services/Transcription/NeuralAudio/NeuralAudioDictionaryRescorer.h"

#include <algorithm>
#include <cmath>

namespace murmelo::NeuralAudioDictionaryRescorer {

namespace {

struct Word {
    QString text;
    double start = 0;
    double end = 0;
    float confidence = 0;
    bool timed = false;
};

QString folded(const QString &text)
{
    QString out;
    for (const QChar c : text.toLower()) {
        if (c.isLetterOrNumber())
            out += c;
    }
    return out;
}

int wordCount(const QString &text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

// Words from the token timings (a token that starts with a space begins a word), or
// from the text without times when there are none.
std::vector<Word> wordsOf(const NeuralAudioRecognitionResult &result)
{
    std::vector<Word> words;
    if (!result.tokenTimings || result.tokenTimings->empty()) {
        for (const QString &w : result.text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words.push_back({w, 0, 0, 0, false});
        return words;
    }
    std::vector<double> logs;
    const auto close = [&] {
        if (words.empty() || logs.empty())
            return;
        double sum = 0;
        for (double l : logs)
            sum += l;
        words.back().confidence = float(std::exp(sum / double(logs.size())));
        logs.clear();
    };
    for (const auto &token : *result.tokenTimings) {
        if (words.empty() || token.token.startsWith(QLatin1Char(' '))) {
            close();
            words.push_back({QString(), token.start, token.end, 0, true});
        }
        words.back().text += token.token.trimmed();
        words.back().end = std::max(words.back().end, token.end);
        logs.push_back(std::log(std::max(double(token.confidence), 1e-9)));
    }
    close();
    std::erase_if(words, [](const Word &w) { return w.text.isEmpty(); });
    return words;
}

QString joined(const std::vector<Word> &words, size_t from, size_t count)
{
    QStringList parts;
    for (size_t i = from; i < from + count && i < words.size(); ++i)
        parts << words[i].text;
    return parts.join(QLatin1Char(' '));
}

} // namespace

float similarity(const QString &a, const QString &b)
{
    const QString x = folded(a);
    const QString y = folded(b);
    if (x.isEmpty() || y.isEmpty())
        return 0;
    std::vector<int> row(size_t(y.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)]
                = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return 1.0f - float(row.back()) / float(std::max(x.size(), y.size()));
}

bool hasCandidate(const QString &text, const QList<NeuralAudioVocabularyTerm> &terms, float minSimilarity)
{
    NeuralAudioRecognitionResult plain;
    plain.text = text;
    const auto words = wordsOf(plain);
    for (const auto &entry : terms) {
        for (const QString &form : QStringList {entry.term} + entry.aliases) {
            const size_t n = size_t(std::max(1, wordCount(form)));
            for (size_t i = 0; i + n <= words.size(); ++i) {
                const QString window = joined(words, i, n);
                if (window != entry.term && similarity(window, form) >= minSimilarity)
                    return true;
            }
        }
    }
    return false;
}

NeuralAudioRescoreOutput rescore(const NeuralAudioRecognitionResult &transcript,
    const NeuralAudioRecognitionResult &keywordPass, const QList<NeuralAudioVocabularyTerm> &terms,
    float minSimilarity, float minCombined)
{
    const auto words = wordsOf(transcript);
    const auto heard = wordsOf(keywordPass);
    NeuralAudioRescoreOutput output;
    QStringList out;
    size_t i = 0;
    while (i < words.size()) {
        // The best-resembling term or alias starting at this word.
        const NeuralAudioVocabularyTerm *best = nullptr;
        float bestScore = 0;
        size_t bestLength = 1;
        for (const auto &entry : terms) {
            for (const QString &form : QStringList {entry.term} + entry.aliases) {
                const size_t n = size_t(std::max(1, wordCount(form)));
                if (i + n > words.size())
                    continue;
                const QString window = joined(words, i, n);
                const float score = similarity(window, form);
                if (window != entry.term && score >= minSimilarity && score > bestScore) {
                    best = &entry;
                    bestScore = score;
                    bestLength = n;
                }
            }
        }
        if (!best || !words[i].timed) {
            out << words[i].text;
            ++i;
            continue;
        }
        const double start = words[i].start;
        const double end = words[i + bestLength - 1].end;
        NeuralAudioRescoreRecord record {joined(words, i, bestLength), bestScore, std::nullopt, std::nullopt,
            false, QStringLiteral("not heard by the keyword pass")};
        // The keyword pass heard the term or an alias over the same stretch of time.
        for (const QString &form : QStringList {best->term} + best->aliases) {
            const size_t n = size_t(std::max(1, wordCount(form)));
            for (size_t k = 0; k + n <= heard.size(); ++k) {
                const double heardStart = heard[k].start;
                const double heardEnd = heard[k + n - 1].end;
                if (folded(joined(heard, k, n)) != folded(form) || heardStart >= end || heardEnd <= start)
                    continue;
                double logSum = 0;
                for (size_t m = k; m < k + n; ++m)
                    logSum += std::log(std::max(double(heard[m].confidence), 1e-9));
                const float keywordConfidence = float(std::exp(logSum / double(n)));
                const float combined = (bestScore + keywordConfidence) / 2.0f;
                if (record.replacementScore && *record.replacementScore >= combined)
                    continue;
                record.replacementWord = best->term;
                record.replacementScore = combined;
                record.apply = combined >= minCombined;
                record.reason = record.apply ? QStringLiteral("heard by the keyword pass")
                                             : QStringLiteral("below the combined confidence");
            }
        }
        if (record.apply) {
            out << best->term;
            i += bestLength;
        } else {
            out << words[i].text;
            ++i;
        }
        output.records.push_back(std::move(record));
    }
    output.text = out.join(QLatin1Char(' '));
    return output;
}

} // namespace murmelo::NeuralAudioDictionaryRescorer
