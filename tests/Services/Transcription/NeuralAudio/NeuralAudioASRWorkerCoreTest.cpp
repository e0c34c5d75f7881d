#include "Services/Transcription/NeuralAudio/NeuralAudioASRWorkerCore.h"

#include "Services/Transcription/ModelInstaller.h"
#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxEngine.h"
#include "TestSupport/FakeNeuralAudioEngine.h"
#include "TestSupport/TestEnvironment.h"
#include "TestSupport/TinyNeuralAudioModels.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class NeuralAudioASRWorkerCoreTest : public ::testing::Test {
protected:
    NeuralAudioASRWorkerCore makeWorker(SpeechModelSelection selection)
    {
        return NeuralAudioASRWorkerCore(
            selection, m_engine,
            [](SpeechModelSelection s) { return QStringLiteral("/models/") + enumToString(s); },
            [this](const QString &name, const auto &fields) {
                m_events.push_back({name, fields});
            });
    }
    FakeNeuralAudioEngine m_engine;
    std::vector<std::pair<QString, QList<std::pair<QString, QString>>>> m_events;
    const std::vector<float> m_samples = std::vector<float>(16000, 0.1f);
};

} // namespace

TEST_F(NeuralAudioASRWorkerCoreTest, LoadWarmsOnceAndSelectionChangesDropTheRecogniser)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    ASSERT_TRUE(worker.loadModels());
    EXPECT_TRUE(worker.inferenceWarmupComplete());
    EXPECT_TRUE(worker.hasLoadedModels());
    ASSERT_EQ(m_engine.calls.size(), 1u);
    EXPECT_EQ(m_engine.calls[0].samples, std::vector<float>(16000, 0.0f));
    EXPECT_EQ(m_engine.probedHiddenSizes, std::vector<int> {640});

    ASSERT_TRUE(worker.loadModels());
    EXPECT_EQ(m_engine.loads, 1);
    EXPECT_EQ(m_engine.calls.size(), 1u);

    worker.updateSelection(SpeechModelSelection::englishOnly);
    EXPECT_TRUE(worker.hasLoadedModels());
    worker.updateSelection(SpeechModelSelection::japanese);
    EXPECT_FALSE(worker.hasLoadedModels());
    ASSERT_TRUE(worker.loadModels());
    EXPECT_EQ(m_engine.loads, 2);
}

TEST_F(NeuralAudioASRWorkerCoreTest, SelectionChangedDuringALoadIsNotStoredAsWarm)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    m_engine.onLoad = [&](const NeuralAudioModelSpec &spec) {
        if (spec.selection == SpeechModelSelection::englishOnly)
            worker.updateSelection(SpeechModelSelection::multilingualS);
    };
    const auto first = worker.loadModels();
    EXPECT_FALSE(first);
    EXPECT_FALSE(worker.inferenceWarmupComplete());
    EXPECT_FALSE(worker.hasLoadedModels());
    ASSERT_TRUE(worker.loadModels());
    EXPECT_TRUE(worker.hasLoadedModels());
    EXPECT_EQ(worker.selection(), SpeechModelSelection::multilingualS);
}

TEST_F(NeuralAudioASRWorkerCoreTest, MissingModelsRecordOneEventAndAskForSetup)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    m_engine.missingFolders.insert(QStringLiteral("/models/english_only"));
    const auto loaded = worker.loadModels();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, NeuralAudioWorkerErrorKind::modelsMissing);
    EXPECT_EQ(loaded.error().message, QStringLiteral("Offline transcription still needs to finish setup."));
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].first, QStringLiteral("asr_models_missing_check_failed"));
    EXPECT_TRUE(m_events[0].second.contains({QStringLiteral("selection"), QStringLiteral("english_only")}));

    auto mandarin = makeWorker(SpeechModelSelection::chinese);
    m_engine.missingFolders.insert(QStringLiteral("/models/chinese"));
    EXPECT_FALSE(mandarin.loadModels());
    EXPECT_EQ(m_events.size(), 1u);
}

TEST_F(NeuralAudioASRWorkerCoreTest, DecoderStateFailureGivesItsMessage)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    m_engine.failProbe = true;
    const auto loaded = worker.loadModels();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, NeuralAudioWorkerErrorKind::decoderStateBuffers);
    EXPECT_TRUE(loaded.error().message.contains(QStringLiteral("restart Murmelo or your computer")));
    EXPECT_TRUE(loaded.error().message.endsWith(QStringLiteral("(detail: scripted)")));
    EXPECT_EQ(m_engine.loads, 0);
}

TEST_F(NeuralAudioASRWorkerCoreTest, WarmUpFailureKeepsTheRecogniserAndRetriesOnlyTheWarmUp)
{
    auto worker = makeWorker(SpeechModelSelection::japanese);
    m_engine.recognitions.push_back(tl::unexpected(
        NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::recognitionFailed, QStringLiteral("x"))));
    EXPECT_FALSE(worker.loadModels());
    EXPECT_FALSE(worker.inferenceWarmupComplete());
    ASSERT_TRUE(worker.loadModels());
    EXPECT_EQ(m_engine.loads, 1);
    EXPECT_TRUE(worker.inferenceWarmupComplete());
}

TEST_F(NeuralAudioASRWorkerCoreTest, DictionaryTermsStateTable)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    ASSERT_TRUE(worker.loadModels());
    worker.updateDictionaryTerms({QStringLiteral("Kubernetes"), QStringLiteral("Murmelo")});
    EXPECT_TRUE(worker.dictionaryNeedsReconfiguration());
    EXPECT_FALSE(worker.hasLoadedModels());
    ASSERT_TRUE(worker.loadModels());
    EXPECT_TRUE(worker.hasLoadedModels());
    worker.updateDictionaryTerms({QStringLiteral("Murmelo"), QStringLiteral("Kubernetes")});
    EXPECT_TRUE(worker.dictionaryNeedsReconfiguration());
    worker.updateDictionaryTerms({});
    EXPECT_FALSE(worker.dictionaryNeedsReconfiguration());
    EXPECT_TRUE(worker.isDictionaryReady());

    worker.updateDictionaryTerms({QStringLiteral("Kubernetes")});
    worker.reset();
    EXPECT_TRUE(worker.dictionaryNeedsReconfiguration());
    EXPECT_EQ(worker.dictionaryTerms(), QStringList {QStringLiteral("Kubernetes")});
}

TEST_F(NeuralAudioASRWorkerCoreTest, RecognitionLanguageFromHint)
{
    const auto multi = SpeechModelSelection::multilingualS;
    EXPECT_EQ(NeuralAudioASRWorkerCore::recognitionLanguage(QStringLiteral(" AUTO \n"), multi), std::nullopt);
    EXPECT_EQ(NeuralAudioASRWorkerCore::recognitionLanguage(QStringLiteral(""), multi), std::nullopt);
    EXPECT_EQ(
        NeuralAudioASRWorkerCore::recognitionLanguage(QStringLiteral("DE"), multi), QStringLiteral("de"));
    EXPECT_EQ(NeuralAudioASRWorkerCore::recognitionLanguage(QStringLiteral("de-DE"), multi), std::nullopt);
    EXPECT_EQ(NeuralAudioASRWorkerCore::recognitionLanguage(QStringLiteral("ja"), multi), std::nullopt);
    EXPECT_EQ(NeuralAudioASRWorkerCore::recognitionLanguage(
                  QStringLiteral("de"), SpeechModelSelection::englishOnly),
        std::nullopt);
}

TEST_F(NeuralAudioASRWorkerCoreTest, EnglishFastWithTermsDecodesWithHotwords)
{
    auto worker = makeWorker(SpeechModelSelection::englishFast);
    worker.updateDictionaryTerms({QStringLiteral("Kubernetes: kube")});
    NeuralAudioRecognitionResult heard;
    heard.text = QStringLiteral("deploy to Kubernetes");
    m_engine.recognitions.push_back(heard);
    const auto output = worker.transcribeBatch(m_samples, QStringLiteral("en"));
    ASSERT_TRUE(output);
    EXPECT_EQ(m_engine.calls.back().decoding, NeuralAudioDecoding::hotwordBeamSearch);
    EXPECT_EQ(
        m_engine.calls.back().hotwords, (QStringList {QStringLiteral("Kubernetes"), QStringLiteral("kube")}));
    ASSERT_TRUE(output->dictionaryPerformance);
    EXPECT_EQ(output->dictionaryPerformance->mode, NeuralAudioDictionaryPerformance::Mode::ctcHead);
    EXPECT_EQ(output->dictionaryPerformance->ctcMs, output->dictionaryPerformance->totalMs);
    EXPECT_FALSE(output->dictionaryPerformance->rescoreMs);
    EXPECT_EQ(output->ctcAppliedTerms, QStringList {QStringLiteral("Kubernetes")});
}

TEST_F(NeuralAudioASRWorkerCoreTest, BoostingUnavailableStillReturnsText)
{
    auto worker = makeWorker(SpeechModelSelection::englishFast);
    worker.updateDictionaryTerms({QStringLiteral("Kubernetes")});
    m_engine.failHotwordLoads = true;
    const auto output = worker.transcribeBatch(m_samples, std::nullopt);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->text, QStringLiteral("hello world"));
    EXPECT_EQ(m_engine.calls.back().decoding, NeuralAudioDecoding::greedy);
    EXPECT_FALSE(output->dictionaryPerformance);
}

TEST_F(NeuralAudioASRWorkerCoreTest, JapaneseIgnoresHintAndDictionary)
{
    auto worker = makeWorker(SpeechModelSelection::japanese);
    worker.updateDictionaryTerms({QStringLiteral("Kubernetes")});
    const auto output = worker.transcribeBatch(m_samples, QStringLiteral("de"));
    ASSERT_TRUE(output);
    EXPECT_EQ(m_engine.calls.back().language, std::nullopt);
    EXPECT_TRUE(m_engine.calls.back().hotwords.isEmpty());
    EXPECT_FALSE(output->dictionaryPerformance);
}

TEST(NeuralAudioASRWorkerCoreTinyModelTest, LoadsWarmsAndTranscribesARealModel)
{
    QTemporaryDir models;
    const QString folder
        = TinyNeuralAudioModels::make(models.filePath(QStringLiteral("tdt")), QStringLiteral("tdt"));
    SherpaOnnxEngine engine(TestEnvironment::programPath(QStringLiteral("murmelo-model-check")));
    // The tiny folder stands in for the selection's folder; its file names differ.
    NeuralAudioModelSpec spec = TinyNeuralAudioModels::transducerSpec(SpeechModelSelection::englishOnly);
    struct Redirect : NeuralAudioEngine {
        NeuralAudioEngine &inner;
        NeuralAudioModelSpec spec;
        Redirect(NeuralAudioEngine &e, NeuralAudioModelSpec s)
            : inner(e)
            , spec(std::move(s))
        {
        }
        bool modelsPresent(const NeuralAudioModelSpec &, const QString &f) override
        {
            return inner.modelsPresent(spec, f);
        }
        Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioEngineErrorKind> loadRecognizer(
            const NeuralAudioModelSpec &, const QString &f, const NeuralAudioRecognizerOptions &o) override
        {
            return inner.loadRecognizer(spec, f, o);
        }
        Result<void, NeuralAudioEngineErrorKind> probeDecoderStateAllocation(int l, int h) override
        {
            return inner.probeDecoderStateAllocation(l, h);
        }
        Result<std::vector<NeuralAudioSpeechSpan>, NeuralAudioEngineErrorKind> detectSpeech(
            std::span<const float> samples) override
        {
            return inner.detectSpeech(samples);
        }
    } redirect(engine, spec);
    NeuralAudioASRWorkerCore worker(
        SpeechModelSelection::englishOnly, redirect, [&](auto) { return folder; });
    ASSERT_TRUE(worker.loadModels());
    EXPECT_TRUE(worker.inferenceWarmupComplete());
    const auto output = worker.transcribeBatch(TinyNeuralAudioModels::speechLikeSamples(2.0), std::nullopt);
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->text.isEmpty());
    ASSERT_TRUE(output->confidence);
    EXPECT_GT(*output->confidence, 0.0f);
    EXPECT_TRUE(output->tokenTimings && !output->tokenTimings->empty());
}

TEST(ModelInstallerModelsTest, MandarinFilesAndModelFolder)
{
    QTemporaryDir folder;
    EXPECT_FALSE(ModelInstaller::mandarinModelsExist(folder.path()));
    for (const auto &file : NeuralAudioModelCatalog::spec(SpeechModelSelection::chinese).files) {
        QFile out(folder.filePath(file.fileName));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(ModelInstaller::mandarinModelsExist(folder.path()));
    const QString directory = ModelInstaller::modelDirectory(SpeechModelSelection::japanese);
    EXPECT_TRUE(QFileInfo(directory).isDir());
    EXPECT_TRUE(directory.endsWith(QStringLiteral("/NeuralAudio/Models/japanese")));
}
