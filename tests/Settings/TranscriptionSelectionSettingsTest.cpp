#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using B = TranscriptionBackendSelection;
using E = SpeechEngineSelection;
using P = TranscriptionProductSelection;

std::optional<QString> storedText(const SettingsHarness &harness, SettingsKey key)
{
    return harness.defaults->stringValue(SettingsKeys::rawValue(key));
}

void expectConsistent(const SettingsManager &settings)
{
    EXPECT_EQ(
        settings.transcriptionProductSelection(), productSelection(settings.transcriptionBackendSelection()));
    if (const auto engine = speechEngineSelection(settings.transcriptionBackendSelection())) {
        EXPECT_EQ(settings.speechEngineSelection(), *engine);
    }
}

TEST(TranscriptionSelectionTest, AssigningTheCloudBackendKeepsTheEngine)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setTranscriptionBackendSelection(B::localWhisperRuntime);
    harness.defaults->clearWrites();

    settings.setTranscriptionBackendSelection(B::cloudDeepgramLive);
    EXPECT_EQ(settings.transcriptionProductSelection(), P::cloudLive);
    EXPECT_EQ(settings.speechEngineSelection(), E::whisperRuntime);
    EXPECT_EQ(settings.transcriptionModelIntentProvenance(), ModelIntentProvenance::explicitCloud);
    EXPECT_EQ(storedText(harness, SettingsKey::transcriptionBackendSelection),
        QStringLiteral("cloud_deepgram_live"));
    EXPECT_EQ(storedText(harness, SettingsKey::transcriptionProductSelection), QStringLiteral("cloud_live"));
    EXPECT_EQ(storedText(harness, SettingsKey::transcriptionModelIntentProvenance),
        QStringLiteral("explicit_cloud"));
    EXPECT_TRUE(harness.writesTo(SettingsKey::speechEngineSelection).empty());
}

TEST(TranscriptionSelectionTest, TheEngineDrivesTheBackendOnlyForTheLocalProduct)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setSpeechEngineSelection(E::whisperRuntime);
    EXPECT_EQ(settings.transcriptionBackendSelection(), B::localWhisperRuntime);
    EXPECT_EQ(settings.transcriptionModelIntentProvenance(), ModelIntentProvenance::explicitLocal);

    settings.setTranscriptionProductSelection(P::cloudLive);
    EXPECT_EQ(settings.transcriptionBackendSelection(), B::cloudDeepgramLive);
    harness.defaults->clearWrites();
    settings.setSpeechEngineSelection(E::neuralAudio);
    EXPECT_EQ(settings.transcriptionBackendSelection(), B::cloudDeepgramLive);
    ASSERT_EQ(harness.defaults->writes().size(), 1u) << "only the engine key changes";
    EXPECT_EQ(
        harness.defaults->writes().front().key, SettingsKeys::rawValue(SettingsKey::speechEngineSelection));

    settings.setTranscriptionProductSelection(P::local);
    EXPECT_EQ(settings.transcriptionBackendSelection(), B::localNeuralAudio);
}

TEST(TranscriptionSelectionTest, ReassigningTheBackendWritesNothing)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    settings.setTranscriptionBackendSelection(settings.transcriptionBackendSelection());
    EXPECT_TRUE(harness.defaults->writes().empty());
}

TEST(TranscriptionSelectionTest, TheModelChangesNothingElseAndIsCounted)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    harness.telemetry->metrics.clear();
    settings.setSpeechModelSelection(SpeechModelSelection::chinese);
    EXPECT_EQ(settings.transcriptionBackendSelection(), B::localNeuralAudio);
    EXPECT_EQ(storedText(harness, SettingsKey::speechModelVariant), QStringLiteral("chinese"));
    ASSERT_EQ(harness.telemetry->metrics.size(), 1u);
    EXPECT_EQ(harness.telemetry->metrics.front(),
        std::make_pair(QStringLiteral("model_selected"), QStringLiteral("chinese_mandarin")));
}

// From every consistent state, any single assignment of engine, product or backend
// leaves the three consistent.
TEST(TranscriptionSelectionTest, EverySingleChangeKeepsTheSelectionConsistent)
{
    struct Start {
        B backend;
        E engine;
    };
    const Start starts[]
        = {{B::localNeuralAudio, E::neuralAudio}, {B::localWhisperRuntime, E::whisperRuntime},
            {B::cloudDeepgramLive, E::neuralAudio}, {B::cloudDeepgramLive, E::whisperRuntime}};
    enum class Change { backend, engine, product };
    for (const Start &start : starts) {
        for (const Change change : {Change::backend, Change::engine, Change::product}) {
            for (int value = 0; value < 3; ++value) {
                if (change != Change::backend && value == 2)
                    continue;
                SettingsHarness harness;
                SettingsManager &settings = harness.start();
                settings.setSpeechEngineSelection(start.engine);
                settings.setTranscriptionBackendSelection(start.backend);
                ASSERT_EQ(settings.speechEngineSelection(), start.engine);
                SCOPED_TRACE(::testing::Message() << "from " << enumToString(start.backend).toStdString()
                                                  << "/" << enumToString(start.engine).toStdString()
                                                  << ", change " << int(change) << " to " << value);
                const B backendBefore = settings.transcriptionBackendSelection();
                switch (change) {
                case Change::backend:
                    settings.setTranscriptionBackendSelection(B(value));
                    EXPECT_EQ(settings.transcriptionBackendSelection(), B(value)) << "the backend wins";
                    break;
                case Change::engine:
                    settings.setSpeechEngineSelection(E(value));
                    EXPECT_EQ(settings.speechEngineSelection(), E(value));
                    break;
                case Change::product:
                    settings.setTranscriptionProductSelection(P(value));
                    EXPECT_EQ(settings.transcriptionProductSelection(), P(value));
                    break;
                }
                expectConsistent(settings);
                if (settings.transcriptionBackendSelection() != backendBefore) {
                    EXPECT_EQ(settings.transcriptionModelIntentProvenance(),
                        isCloud(settings.transcriptionBackendSelection())
                            ? ModelIntentProvenance::explicitCloud
                            : ModelIntentProvenance::explicitLocal);
                }
                // Storage agrees with memory.
                EXPECT_EQ(storedText(harness, SettingsKey::transcriptionBackendSelection),
                    enumToString(settings.transcriptionBackendSelection()));
                EXPECT_EQ(storedText(harness, SettingsKey::transcriptionProductSelection),
                    enumToString(settings.transcriptionProductSelection()));
                EXPECT_EQ(storedText(harness, SettingsKey::speechEngineSelection),
                    enumToString(settings.speechEngineSelection()));
            }
        }
    }
}

TEST(TranscriptionSelectionTest, PolicyMovesTheBackendOnlyWhenItMustBe)
{
    SettingsHarness harness;
    SettingsManager &settings = harness.start();
    EXPECT_FALSE(settings.applyTranscriptionBackendPolicy({{}, B::localNeuralAudio}));
    EXPECT_TRUE(harness.defaults->writes().empty());

    settings.setTranscriptionBackendSelection(B::localWhisperRuntime);
    EXPECT_TRUE(settings.applyTranscriptionBackendPolicy({{B::localNeuralAudio, B::cloudDeepgramLive}}));
    EXPECT_EQ(settings.transcriptionBackendSelection(), B::localNeuralAudio);
    EXPECT_EQ(settings.speechEngineSelection(), E::neuralAudio);

    EXPECT_TRUE(settings.applyTranscriptionBackendPolicy({{B::cloudDeepgramLive}}));
    EXPECT_EQ(settings.transcriptionBackendSelection(), B::cloudDeepgramLive);
    EXPECT_EQ(settings.transcriptionProductSelection(), P::cloudLive);
}

struct LoadCase {
    const char *name;
    std::vector<std::pair<SettingsKey, const char *>> stored;
    B backend;
    P product;
    E engine;
    ModelIntentProvenance provenance;
    std::vector<std::pair<SettingsKey, const char *>> storedAfter;
};

TEST(TranscriptionSelectionTest, LoadRestoresAConsistentSelection)
{
    using K = SettingsKey;
    using M = ModelIntentProvenance;
    const std::vector<LoadCase> cases {
        {"empty store", {}, B::localNeuralAudio, P::local, E::neuralAudio, M::explicitLocal,
            {{K::speechEngineSelection, "neural_audio"},
                {K::transcriptionBackendSelection, "local_neural_audio"},
                {K::transcriptionProductSelection, "local"},
                {K::transcriptionModelIntentProvenance, "explicit_local"},
                {K::speechModelVariant, "multilingual_s"}}},
        {"engine alone", {{K::speechEngineSelection, "whisperruntime"}}, B::localWhisperRuntime, P::local,
            E::whisperRuntime, M::explicitLocal,
            {{K::transcriptionBackendSelection, "local_whisperruntime"},
                {K::transcriptionProductSelection, "local"},
                {K::transcriptionModelIntentProvenance, "explicit_local"}}},
        {"backend alias", {{K::transcriptionBackendSelection, "cloud_deepgram"}}, B::cloudDeepgramLive,
            P::cloudLive, E::neuralAudio, M::explicitCloud,
            {{K::transcriptionBackendSelection, "cloud_deepgram_live"},
                {K::transcriptionProductSelection, "cloud_live"},
                {K::transcriptionModelIntentProvenance, "explicit_cloud"}}},
        {"product alias", {{K::transcriptionProductSelection, "cloud_batch"}}, B::localNeuralAudio, P::local,
            E::neuralAudio, M::explicitLocal, {}},
        {"backend wins over product",
            {{K::transcriptionProductSelection, "local"},
                {K::transcriptionBackendSelection, "cloud_deepgram_live"}},
            B::cloudDeepgramLive, P::cloudLive, E::neuralAudio, M::explicitCloud,
            {{K::transcriptionProductSelection, "cloud_live"}}},
        {"cloud keeps the engine",
            {{K::speechEngineSelection, "whisperruntime"},
                {K::transcriptionBackendSelection, "cloud_deepgram_live"},
                {K::transcriptionProductSelection, "cloud_live"}},
            B::cloudDeepgramLive, P::cloudLive, E::whisperRuntime, M::explicitCloud,
            {{K::speechEngineSelection, "whisperruntime"},
                {K::transcriptionBackendSelection, "cloud_deepgram_live"}}},
        {"unknown provenance with cloud",
            {{K::transcriptionBackendSelection, "cloud_deepgram_live"},
                {K::transcriptionModelIntentProvenance, "guess"}},
            B::cloudDeepgramLive, P::cloudLive, E::neuralAudio, M::explicitCloud,
            {{K::transcriptionModelIntentProvenance, "explicit_cloud"}}},
        {"stored provenance", {{K::transcriptionModelIntentProvenance, "skip_cloud"}}, B::localNeuralAudio,
            P::local, E::neuralAudio, M::skipCloud, {{K::transcriptionModelIntentProvenance, "skip_cloud"}}},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHarness harness;
        for (const auto &[key, text] : c.stored)
            harness.seed(key, QString::fromLatin1(text));
        SettingsManager &settings = harness.start();
        EXPECT_EQ(settings.transcriptionBackendSelection(), c.backend);
        EXPECT_EQ(settings.transcriptionProductSelection(), c.product);
        EXPECT_EQ(settings.speechEngineSelection(), c.engine);
        EXPECT_EQ(settings.transcriptionModelIntentProvenance(), c.provenance);
        for (const auto &[key, text] : c.storedAfter)
            EXPECT_EQ(storedText(harness, key), QString::fromLatin1(text)) << SettingsKeys::caseName(key);
    }
}

TEST(TranscriptionSelectionTest, LoadReadsSpeechModelAndDiarization)
{
    SettingsHarness harness;
    harness.seed(SettingsKey::speechModelVariant, QStringLiteral("English_only"));
    harness.seed(SettingsKey::speakerDiarizationEnabled, false);
    SettingsManager &settings = harness.start();
    EXPECT_EQ(settings.speechModelSelection(), SpeechModelSelection::multilingualS);
    EXPECT_EQ(storedText(harness, SettingsKey::speechModelVariant), QStringLiteral("multilingual_s"));
    EXPECT_FALSE(settings.speakerDiarizationEnabled());

    SettingsHarness japanese;
    japanese.seed(SettingsKey::speechModelVariant, QStringLiteral("japanese"));
    japanese.start();
    EXPECT_EQ(japanese.manager->speechModelSelection(), SpeechModelSelection::japanese);
    ASSERT_EQ(japanese.telemetry->metrics.size(), 1u) << "the loaded model differs from the initial one";
    EXPECT_EQ(japanese.telemetry->metrics.front().second, QStringLiteral("japanese"));
}

} // namespace
