#include "Services/Transcription/NeuralAudio/CtcModelDownloadCoordinator.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioASRWorkerCore.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioDictionaryRescorer.h"

#include "TestSupport/FakeNeuralAudioEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;
namespace Rescorer = NeuralAudioDictionaryRescorer;

namespace {

// A result whose words are tokens of 0.4 s each, from `start`, at one confidence.
NeuralAudioRecognitionResult timed(const QString &text, float confidence = 0.9f, double start = 0)
{
    NeuralAudioRecognitionResult result;
    result.text = text;
    result.confidence = confidence;
    std::vector<NeuralAudioTokenTiming> tokens;
    double at = start;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        tokens.push_back({QLatin1Char(' ') + word, 1, at, at + 0.4, confidence});
        at += 0.4;
    }
    result.tokenTimings = tokens;
    return result;
}

const QList<NeuralAudioVocabularyTerm> kubernetes {{QStringLiteral("Kubernetes"), {QStringLiteral("kube")}}};

} // namespace

TEST(NeuralAudioDictionaryRescorerTest, SimilarityAndCandidates)
{
    EXPECT_FLOAT_EQ(Rescorer::similarity(QStringLiteral("Kubernetes"), QStringLiteral("kubernetes!")), 1.0f);
    EXPECT_NEAR(Rescorer::similarity(QStringLiteral("kubernetis"), QStringLiteral("Kubernetes")), 0.9f, 1e-6);
    EXPECT_FLOAT_EQ(Rescorer::similarity(QString(), QStringLiteral("x")), 0.0f);
    EXPECT_TRUE(Rescorer::hasCandidate(QStringLiteral("deploy to kubernetis"), kubernetes, 0.52f));
    EXPECT_TRUE(Rescorer::hasCandidate(QStringLiteral("a cube cluster"), kubernetes, 0.52f)); // the alias
    EXPECT_FALSE(Rescorer::hasCandidate(QStringLiteral("deploy to Kubernetes"), kubernetes, 0.52f));
    EXPECT_FALSE(Rescorer::hasCandidate(QStringLiteral("hello world"), kubernetes, 0.52f));
}

TEST(NeuralAudioDictionaryRescorerTest, ReplacesOnlyWhatTheKeywordPassHeardAtTheSameTime)
{
    struct Case {
        const char *name;
        NeuralAudioRecognitionResult keyword;
        QString text;
        std::optional<QString> replacement;
        bool apply;
    };
    const Case cases[] = {
        {"heard at the same time", timed(QStringLiteral("deploy to Kubernetes")),
            QStringLiteral("deploy to Kubernetes"), QStringLiteral("Kubernetes"), true},
        {"heard as the alias", timed(QStringLiteral("deploy to kube")),
            QStringLiteral("deploy to Kubernetes"), QStringLiteral("Kubernetes"), true},
        {"heard elsewhere", timed(QStringLiteral("Kubernetes deploy to")),
            QStringLiteral("deploy to kubernetis"), std::nullopt, false},
        {"not heard", timed(QStringLiteral("deploy to cabernet")), QStringLiteral("deploy to kubernetis"),
            std::nullopt, false},
        // (0.9 + 0.1) / 2 = 0.5 < 0.54
        {"heard without confidence", timed(QStringLiteral("deploy to Kubernetes"), 0.1f),
            QStringLiteral("deploy to kubernetis"), QStringLiteral("Kubernetes"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto out
            = Rescorer::rescore(timed(QStringLiteral("deploy to kubernetis")), c.keyword, kubernetes);
        EXPECT_EQ(out.text, c.text);
        ASSERT_EQ(out.records.size(), 1u);
        EXPECT_EQ(out.records[0].word, QStringLiteral("kubernetis"));
        EXPECT_EQ(out.records[0].replacementWord, c.replacement);
        EXPECT_EQ(out.records[0].apply, c.apply);
    }
}

class NeuralAudioDictionaryBoostingTest : public ::testing::Test {
protected:
    NeuralAudioASRWorkerCore makeWorker(SpeechModelSelection selection)
    {
        return NeuralAudioASRWorkerCore(
            selection, m_engine, [this](SpeechModelSelection) { return m_models.path(); }, {},
            [this](
                const NeuralAudioDictionaryConfigurationError &error) { m_failures.push_back(error.kind); });
    }
    QTemporaryDir m_models;
    FakeNeuralAudioEngine m_engine;
    std::vector<NeuralAudioDictionaryConfigurationErrorKind> m_failures;
    const std::vector<float> m_samples = std::vector<float>(16000, 0.1f);
};

TEST_F(NeuralAudioDictionaryBoostingTest, NoCandidateSkipsTheKeywordPass)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    worker.updateDictionaryTerms({QStringLiteral("Kubernetes: kube")});
    m_engine.recognitions.push_back(timed(QStringLiteral("hello world")));
    const auto output = worker.transcribeBatch(m_samples, std::nullopt);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->text, QStringLiteral("hello world"));
    ASSERT_TRUE(output->dictionaryPerformance);
    EXPECT_EQ(*output->dictionaryPerformance,
        (NeuralAudioDictionaryPerformance {
            NeuralAudioDictionaryPerformance::Mode::separateCtcSkippedNoCandidate, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m_engine.loads, 1);
}

TEST_F(NeuralAudioDictionaryBoostingTest, CandidateRunsTheKeywordPassAndRescores)
{
    for (const auto selection : {SpeechModelSelection::multilingualS, SpeechModelSelection::englishOnly}) {
        SCOPED_TRACE(enumToString(selection).toStdString());
        m_engine.loads = 0;
        m_engine.calls.clear();
        auto worker = makeWorker(selection);
        worker.updateDictionaryTerms({QStringLiteral("Kubernetes: kube"), QStringLiteral("Murmelo")});
        m_engine.recognitions.push_back(timed(QStringLiteral("deploy to kubernetis")));
        m_engine.recognitions.push_back(timed(QStringLiteral("deploy to Kubernetes")));
        const auto output = worker.transcribeBatch(m_samples, std::nullopt);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->text, QStringLiteral("deploy to Kubernetes"));
        EXPECT_EQ(output->ctcDetectedTerms, QStringList {QStringLiteral("Kubernetes")});
        EXPECT_EQ(output->ctcAppliedTerms, QStringList {QStringLiteral("Kubernetes")});
        ASSERT_TRUE(output->dictionaryPerformance);
        EXPECT_EQ(output->dictionaryPerformance->mode, NeuralAudioDictionaryPerformance::Mode::separateCtc);
        EXPECT_TRUE(output->dictionaryPerformance->rescoreMs);
        EXPECT_EQ(output->dictionaryPerformance->termsCount, 2);
        ASSERT_EQ(m_engine.calls.size(), 2u);
        EXPECT_EQ(m_engine.calls[1].decoding, NeuralAudioDecoding::hotwordBeamSearch);
        EXPECT_EQ(m_engine.calls[1].hotwords,
            (QStringList {QStringLiteral("Kubernetes"), QStringLiteral("kube"), QStringLiteral("Murmelo")}));
        EXPECT_EQ(m_engine.loads, 2);
    }
}

TEST_F(NeuralAudioDictionaryBoostingTest, UnusableDictionaryIsReportedOncePerAttemptAndRecognitionGoesOn)
{
    struct Case {
        const char *name;
        QStringList terms;
        QSet<QString> unencodable;
        NeuralAudioDictionaryConfigurationErrorKind kind;
    };
    const Case cases[] = {
        {"no terms", {QStringLiteral("ab"), QStringLiteral(":")}, {},
            NeuralAudioDictionaryConfigurationErrorKind::noTerms},
        {"no encodable term", {QStringLiteral("Kubernetes")}, {QStringLiteral("Kubernetes")},
            NeuralAudioDictionaryConfigurationErrorKind::tokenizationFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_failures.clear();
        m_engine.unencodable = c.unencodable;
        auto worker = makeWorker(SpeechModelSelection::englishOnly);
        worker.updateDictionaryTerms(c.terms);
        for (int i = 0; i < 2; ++i) {
            const auto output = worker.transcribeBatch(m_samples, std::nullopt);
            ASSERT_TRUE(output);
            EXPECT_EQ(output->text, QStringLiteral("hello world"));
            EXPECT_FALSE(output->dictionaryPerformance);
        }
        EXPECT_EQ(m_failures, std::vector {c.kind});
        worker.updateDictionaryTerms(c.terms + QStringList {QStringLiteral("xy")});
        ASSERT_TRUE(worker.transcribeBatch(m_samples, std::nullopt));
        EXPECT_EQ(m_failures, (std::vector {c.kind, c.kind}));
    }
    m_engine.unencodable.clear();
    EXPECT_EQ(
        NeuralAudioDictionaryConfigurationErrors::code(NeuralAudioDictionaryConfigurationErrorKind::noTerms),
        QStringLiteral("dictionary_no_terms"));
    const auto ctc = NeuralAudioDictionaryConfigurationErrors::make(
        NeuralAudioDictionaryConfigurationErrorKind::ctcLoadFailed, QStringLiteral("disk"));
    const auto tokenizer = NeuralAudioDictionaryConfigurationErrors::make(
        NeuralAudioDictionaryConfigurationErrorKind::tokenizerLoadFailed);
    EXPECT_EQ(ctc.message, tokenizer.message);
    EXPECT_EQ(ctc.message, QStringLiteral("Dictionary couldn't be loaded."));
}

TEST_F(NeuralAudioDictionaryBoostingTest, KeywordRecogniserThatCannotLoadLeavesThePlainTranscript)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    worker.updateDictionaryTerms({QStringLiteral("Kubernetes")});
    m_engine.failHotwordLoads = true;
    m_engine.recognitions.push_back(timed(QStringLiteral("deploy to kubernetis")));
    const auto output = worker.transcribeBatch(m_samples, std::nullopt);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->text, QStringLiteral("deploy to kubernetis"));
    EXPECT_EQ(m_failures, std::vector {NeuralAudioDictionaryConfigurationErrorKind::ctcLoadFailed});
}

TEST(CtcModelDownloadCoordinatorTest, OneLoadPerFolderAtATimeAndNothingKept)
{
    CtcModelDownloadCoordinator coordinator;
    FakeNeuralAudioEngine engine;
    const auto &spec = NeuralAudioModelCatalog::spec(SpeechModelSelection::englishOnly);
    std::atomic<int> loads = 0;
    // The first load ends only once the second caller waits for it.
    const auto slowLoad = [&] {
        ++loads;
        while (coordinator.joinedCallers(QStringLiteral("/models/b")) == 0)
            std::this_thread::yield();
        return engine.loadRecognizer(spec, QStringLiteral("/m"), {});
    };
    CtcModelDownloadCoordinator::LoadResult first;
    std::thread starter([&] { first = coordinator.loadModels(QStringLiteral("/models/a/../b"), slowLoad); });
    while (loads.load() == 0)
        std::this_thread::yield();
    const auto second = coordinator.loadModels(QStringLiteral("/models/./b/"), slowLoad);
    starter.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(first->get(), second->get());

    const auto failing = [&] {
        ++loads;
        return CtcModelDownloadCoordinator::LoadResult(tl::unexpected(
            NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::modelLoadFailed, QStringLiteral("x"))));
    };
    EXPECT_FALSE(coordinator.loadModels(QStringLiteral("/models/b"), failing));
    EXPECT_TRUE(coordinator.loadModels(QStringLiteral("/models/b"), [&] {
        ++loads;
        return engine.loadRecognizer(spec, QStringLiteral("/m"), {});
    }));
    EXPECT_EQ(loads.load(), 3);
}
