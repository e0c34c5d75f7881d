#include "TextProcessing/CleanupStage.h"
#include "TextProcessing/EnglishInverseTextNormalizer.h"
#include "TextProcessing/InstructionNormalizationStage.h"
#include "TextProcessing/TextProcessingPipeline.h"

#include <benchmark/benchmark.h>

namespace {

using namespace murmelo;

// About 2,000 characters of dictation with the things the stages look for: spoken
// numbers, punctuation and line-break words, fillers, file names and words the rules
// replace.
QString transcript()
{
    const QString sentence = QStringLiteral(
        "um, so we shipped twenty one builds last week comma and the api team said, you know, "
        "the gonna release moves to march twenty third period open main dot py and check notes.md new line ");
    QString text;
    while (text.size() < 2000)
        text += sentence;
    return text.left(2000);
}

WordReplacementRules rules(int count)
{
    WordReplacementRules list;
    list.append({QStringLiteral("gonna"), QStringLiteral("going to"), false});
    list.append({QStringLiteral("api"), QStringLiteral("API"), true});
    for (int i = static_cast<int>(list.size()); i < count; ++i)
        list.append({QStringLiteral("term%1").arg(i), QStringLiteral("Term %1").arg(i), i % 2 == 0});
    return list;
}

void BM_PipelineWithRules(benchmark::State &state)
{
    const QString text = transcript();
    const TextProcessingSettings settings {.normalizeInstructions = true,
        .convertNumbers = true,
        .wordReplacements = rules(static_cast<int>(state.range(0)))};
    TextProcessingPipeline &pipeline = TextProcessingPipeline::shared();
    pipeline.process(text, settings); // compiles the rules once
    for (auto _ : state)
        benchmark::DoNotOptimize(pipeline.process(text, settings));
}
BENCHMARK(BM_PipelineWithRules)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A new rule list each time: what the first transcript after an edit of the rules costs.
void BM_PipelineRecompilingRules(benchmark::State &state)
{
    const QString text = transcript();
    TextProcessingSettings settings {.normalizeInstructions = true,
        .convertNumbers = true,
        .wordReplacements = rules(static_cast<int>(state.range(0)))};
    TextProcessingPipeline &pipeline = TextProcessingPipeline::shared();
    bool flip = false;
    for (auto _ : state) {
        settings.wordReplacements.first().matchCaseSensitive = (flip = !flip);
        benchmark::DoNotOptimize(pipeline.process(text, settings));
    }
}
BENCHMARK(BM_PipelineRecompilingRules)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Degenerate input: one short piece repeated to `state.range(0)` KB. Linear work shows as
// a flat time per KB across the sizes.
QString repeated(const QString &piece, qsizetype kilobytes)
{
    QString text;
    while (text.size() < kilobytes * 1024)
        text += piece;
    return text;
}

void setTimePerKilobyte(benchmark::State &state)
{
    state.counters["time_per_KB"] = benchmark::Counter(static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SpokenFilenamesRepeated(benchmark::State &state)
{
    const QString text = repeated(QStringLiteral("dot com "), state.range(0));
    for (auto _ : state) {
        QString copy = text;
        benchmark::DoNotOptimize(InstructionNormalizationStage::convertSpokenFilenames(copy));
    }
    setTimePerKilobyte(state);
}
BENCHMARK(BM_SpokenFilenamesRepeated)->RangeMultiplier(2)->Range(4, 64)->Unit(benchmark::kMillisecond);

void BM_DottedTokensRepeated(benchmark::State &state)
{
    const QString text = repeated(QStringLiteral("e.g. "), state.range(0));
    CleanupStage stage;
    for (auto _ : state) {
        TextProcessingContext context;
        benchmark::DoNotOptimize(stage.process(text, context));
    }
    setTimePerKilobyte(state);
}
BENCHMARK(BM_DottedTokensRepeated)->RangeMultiplier(2)->Range(4, 64)->Unit(benchmark::kMillisecond);

void BM_NumberReadingRepeated(benchmark::State &state)
{
    const QString text = repeated(QStringLiteral("one "), state.range(0));
    const EnglishInverseTextNormalizer &normalizer = EnglishInverseTextNormalizer::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(normalizer.normalizeSentence(text));
    setTimePerKilobyte(state);
}
BENCHMARK(BM_NumberReadingRepeated)->RangeMultiplier(2)->Range(4, 64)->Unit(benchmark::kMillisecond);

// The whole pipeline over the three repeated pieces at once.
void BM_PipelineRepeated(benchmark::State &state)
{
    const QString text = repeated(QStringLiteral("dot com e.g. one "), state.range(0));
    const TextProcessingSettings settings {.normalizeInstructions = true, .convertNumbers = true};
    for (auto _ : state)
        benchmark::DoNotOptimize(TextProcessingPipeline::shared().process(text, settings));
    setTimePerKilobyte(state);
}
BENCHMARK(BM_PipelineRepeated)->RangeMultiplier(2)->Range(4, 64)->Unit(benchmark::kMillisecond);

} // namespace
