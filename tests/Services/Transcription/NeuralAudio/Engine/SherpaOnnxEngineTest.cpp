#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxEngine.h"

#include "TestSupport/TestEnvironment.h"
#include "TestSupport/TinyNeuralAudioModels.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class SherpaOnnxEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_models = new QTemporaryDir;
        TinyNeuralAudioModels::make(s_models->filePath(QStringLiteral("tdt")), QStringLiteral("tdt"));
        TinyNeuralAudioModels::make(s_models->filePath(QStringLiteral("ctc")), QStringLiteral("ctc"));
    }
    static void TearDownTestSuite()
    {
        delete s_models;
        s_models = nullptr;
    }

    static QString tdt() { return s_models->filePath(QStringLiteral("tdt")); }
    static QString ctc() { return s_models->filePath(QStringLiteral("ctc")); }
    // A private copy of a tiny model folder that a test may spoil.
    QString copyOf(const QString &folder)
    {
        const QString target = m_scratch.filePath(QFileInfo(folder).fileName());
        QDir().mkpath(target);
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QFile::copy(QDir(folder).filePath(name), QDir(target).filePath(name));
        return target;
    }

    SherpaOnnxEngine m_engine {TestEnvironment::programPath(QStringLiteral("murmelo-model-check"))};
    QTemporaryDir m_scratch;
    static inline QTemporaryDir *s_models = nullptr;
};

void expectWellFormed(const NeuralAudioRecognitionResult &result, double seconds)
{
    EXPECT_DOUBLE_EQ(result.duration, seconds);
    ASSERT_TRUE(result.tokenTimings);
    const auto &timings = *result.tokenTimings;
    ASSERT_FALSE(timings.empty()) << "the tiny model emits tokens for a moving tone";
    double logSum = 0;
    for (size_t i = 0; i < timings.size(); ++i) {
        EXPECT_GE(timings[i].start, 0.0);
        // Tokens of one frame share their start; a token never ends before it starts.
        EXPECT_GE(timings[i].end, timings[i].start) << "token " << i;
        EXPECT_LE(timings[i].start, seconds);
        if (i > 0) {
            EXPECT_GE(timings[i].start, timings[i - 1].start);
        }
        EXPECT_GT(timings[i].confidence, 0.0f);
        EXPECT_LE(timings[i].confidence, 1.0f);
        EXPECT_GE(timings[i].tokenId, 0) << timings[i].token.toStdString();
        logSum += std::log(double(timings[i].confidence));
    }
    EXPECT_NEAR(result.confidence, std::exp(logSum / double(timings.size())), 1e-4);
    EXPECT_FALSE(result.text.isEmpty());
    EXPECT_GT(result.processingTime, 0.0);
}

} // namespace

TEST_F(SherpaOnnxEngineTest, TransducerDecodesGreedilyWithTimingsAndConfidence)
{
    const auto spec = TinyNeuralAudioModels::transducerSpec();
    ASSERT_TRUE(m_engine.modelsPresent(spec, tdt()));
    auto recognizer = m_engine.loadRecognizer(spec, tdt(), {});
    ASSERT_TRUE(recognizer) << recognizer.error().details.toStdString();
    EXPECT_EQ((*recognizer)->decoding(), NeuralAudioDecoding::greedy);

    const auto samples = TinyNeuralAudioModels::speechLikeSamples(3.0);
    const auto first = (*recognizer)->recognize(samples, std::nullopt, {});
    ASSERT_TRUE(first);
    expectWellFormed(*first, 3.0);
    // A fresh stream per call: the same samples give the same result again.
    const auto second = (*recognizer)->recognize(samples, std::nullopt, {QStringLiteral("HELLO")});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, first->text);
    EXPECT_EQ(*second->tokenTimings, *first->tokenTimings);
}

TEST_F(SherpaOnnxEngineTest, NoTokensGiveZeroConfidence)
{
    auto recognizer = m_engine.loadRecognizer(TinyNeuralAudioModels::transducerSpec(), tdt(), {});
    ASSERT_TRUE(recognizer);
    const auto result = (*recognizer)->recognize({}, std::nullopt, {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->text.isEmpty());
    EXPECT_EQ(result->confidence, 0.0f);
}

TEST_F(SherpaOnnxEngineTest, HotwordDecodeBiasesTowardTheTerms)
{
    const QString folder = copyOf(tdt());
    QFile::remove(QDir(folder).filePath(QStringLiteral("bpe.vocab")));
    auto recognizer = m_engine.loadRecognizer(TinyNeuralAudioModels::transducerSpec(), folder,
        {.decoding = NeuralAudioDecoding::hotwordBeamSearch, .hotwordScore = 20.0f});
    ASSERT_TRUE(recognizer) << recognizer.error().details.toStdString();
    EXPECT_EQ((*recognizer)->decoding(), NeuralAudioDecoding::hotwordBeamSearch);
    // The vocabulary the hotword encoder needs is written from the tokens file.
    QFile vocab(QDir(folder).filePath(QStringLiteral("bpe.vocab")));
    ASSERT_TRUE(vocab.open(QIODevice::ReadOnly));
    EXPECT_TRUE(vocab.readAll().contains("\xe2\x96\x81KUBERNETES\t"));

    const auto samples = TinyNeuralAudioModels::speechLikeSamples(3.0);
    const auto plain = (*recognizer)->recognize(samples, std::nullopt, {});
    const auto biased = (*recognizer)->recognize(samples, std::nullopt, {QStringLiteral("SHERPA")});
    ASSERT_TRUE(plain && biased);
    expectWellFormed(*biased, 3.0);
    EXPECT_GT(biased->text.count(QStringLiteral("SHERPA")), plain->text.count(QStringLiteral("SHERPA")))
        << plain->text.toStdString() << " / " << biased->text.toStdString();
}

TEST_F(SherpaOnnxEngineTest, CtcModelDecodesAndIgnoresHotwords)
{
    const auto spec = TinyNeuralAudioModels::ctcSpec();
    // A hotword stream on a CTC model ends the process in the library: never made.
    auto recognizer = m_engine.loadRecognizer(
        spec, ctc(), {.decoding = NeuralAudioDecoding::hotwordBeamSearch, .hotwordScore = 5});
    ASSERT_TRUE(recognizer) << recognizer.error().details.toStdString();
    EXPECT_EQ((*recognizer)->decoding(), NeuralAudioDecoding::greedy);
    const auto result = (*recognizer)
                            ->recognize(TinyNeuralAudioModels::speechLikeSamples(2.0), std::nullopt,
                                {QStringLiteral("HELLO")});
    ASSERT_TRUE(result);
    expectWellFormed(*result, 2.0);
}

TEST_F(SherpaOnnxEngineTest, AFolderIsCheckedOnceUntilItsFilesChange)
{
    const QString folder = copyOf(tdt());
    const auto spec = TinyNeuralAudioModels::transducerSpec();
    ASSERT_TRUE(m_engine.loadRecognizer(spec, folder, {}));
    ASSERT_TRUE(m_engine.loadRecognizer(spec, folder, {}));
    EXPECT_EQ(m_engine.checkProgramRuns(), 1);

    // Replaced after the check: checked again, and refused, with the process alive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QFile encoder(QDir(folder).filePath(QStringLiteral("encoder.onnx")));
    ASSERT_TRUE(encoder.open(QIODevice::WriteOnly | QIODevice::Truncate));
    encoder.write("not a model at all");
    encoder.close();
    const auto spoiled = m_engine.loadRecognizer(spec, folder, {});
    ASSERT_FALSE(spoiled);
    EXPECT_EQ(spoiled.error().kind, NeuralAudioEngineErrorKind::modelLoadFailed);
    EXPECT_TRUE(spoiled.error().message.endsWith(QStringLiteral("(model_load_failed)")));
    EXPECT_EQ(m_engine.checkProgramRuns(), 2);
}

struct HostileFolder {
    const char *name;
    const char *pythonEdit; // run with the folder as sys.argv[1]
};

class SherpaOnnxHostileFolderTest : public SherpaOnnxEngineTest,
                                    public ::testing::WithParamInterface<HostileFolder> { };

TEST_P(SherpaOnnxHostileFolderTest, RefusedWithModelLoadFailedAndTheProcessSurvives)
{
    const QString folder = copyOf(tdt());
    QProcess edit;
    edit.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QString::fromUtf8(GetParam().pythonEdit), folder});
    ASSERT_TRUE(edit.waitForFinished(60'000));
    ASSERT_EQ(edit.exitCode(), 0) << edit.readAllStandardError().constData();

    const auto loaded = m_engine.loadRecognizer(TinyNeuralAudioModels::transducerSpec(), folder, {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, NeuralAudioEngineErrorKind::modelLoadFailed);
}

INSTANTIATE_TEST_SUITE_P(Cases, SherpaOnnxHostileFolderTest,
    ::testing::Values(HostileFolder {"NotOnnx",
                          "import sys; open(sys.argv[1] + '/joiner.onnx', 'wb').write(b'\\x00garbage' * 64)"},
        HostileFolder {"NoPredHidden",
            "import sys, onnx; p = sys.argv[1] + '/encoder.onnx'; m = onnx.load(p); "
            "kept = [e for e in m.metadata_props if e.key != 'pred_hidden']; del m.metadata_props[:]; "
            "m.metadata_props.extend(kept); onnx.save(m, p)"},
        HostileFolder {"BlankNotLast",
            "import sys; p = sys.argv[1] + '/tokens.txt'; rows = [l.rsplit(' ', 1) for l in "
            "open(p).read().splitlines()]; "
            "rows[0][1], rows[-1][1] = rows[-1][1], rows[0][1]; "
            "open(p, 'w').write(''.join(a + ' ' + b + '\\n' for a, b in rows))"},
        HostileFolder {"TokenMissing", "import sys, os; os.remove(sys.argv[1] + '/tokens.txt')"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SherpaOnnxEngineTest, SizeMismatchIsRefusedWithoutRunningTheCheck)
{
    auto spec = TinyNeuralAudioModels::transducerSpec();
    spec.files[0].size = 12345;
    EXPECT_FALSE(m_engine.modelsPresent(spec, tdt()));
    const auto loaded = m_engine.loadRecognizer(spec, tdt(), {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, NeuralAudioEngineErrorKind::modelLoadFailed);
    EXPECT_EQ(m_engine.checkProgramRuns(), 0);

    spec.files[0].size.reset();
    spec.files[0].sha256 = QStringLiteral("00");
    EXPECT_FALSE(m_engine.loadRecognizer(spec, tdt(), {}));
    EXPECT_EQ(m_engine.checkProgramRuns(), 0);
}

TEST_F(SherpaOnnxEngineTest, DecoderStateProbe)
{
    EXPECT_TRUE(m_engine.probeDecoderStateAllocation(2, 640));
    const auto huge = m_engine.probeDecoderStateAllocation(1 << 20, 1 << 30);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, NeuralAudioEngineErrorKind::decoderStateAllocationFailed);
}
