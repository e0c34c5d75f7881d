#include "Services/Transcription/SpeechEngineManager.h"
#include "Services/Transcription/FakeSpeechEngines.h"
#include "Services/Transcription/TranscriptionBackendRegistry.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace murmelo {
namespace {

using testing::FakeNeuralAudioSpeechEngine;
using testing::FakeTranscriptionBackend;
using testing::FakeWhisperRuntimeEngine;

class SpeechEngineManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeNeuralAudioSpeechEngine> neural = std::make_shared<FakeNeuralAudioSpeechEngine>();
    std::shared_ptr<FakeWhisperRuntimeEngine> whisper
        = std::make_shared<FakeWhisperRuntimeEngine>(neural->calls);
    SpeechEngineManager manager {neural, whisper};
    QStringList &calls = *neural->calls;
};

TEST_F(SpeechEngineManagerTest, SwitchesCarryTheirUnloadReasons)
{
    EXPECT_EQ(&manager.currentEngine(), neural.get());

    QCoro::waitFor(manager.switchEngine(SpeechEngineSelection::whisperRuntime, std::nullopt));
    EXPECT_EQ(&manager.currentEngine(), whisper.get());
    EXPECT_EQ(whisper->modelID(), SpeechEngineManager::defaultWhisperModelID());

    calls.clear();
    QCoro::waitFor(manager.switchEngine(SpeechEngineSelection::whisperRuntime, whisper->modelID()));
    EXPECT_EQ(calls, QStringList {"whisper.updateModelID:" + whisper->modelID()}) << "same model: no unload";

    calls.clear();
    QCoro::waitFor(manager.switchEngine(SpeechEngineSelection::neuralAudio, QStringLiteral("ignored")));
    QCoro::waitFor(manager.switchEngine(SpeechEngineSelection::neuralAudio, std::nullopt));
    EXPECT_EQ(calls,
        (QStringList {"whisper.unload:engine_switch", "whisper.unloaded:engine_switch",
            "whisper.unload:engine_switch", "whisper.unloaded:engine_switch"}));
    EXPECT_EQ(&manager.currentEngine(), neural.get());
}

TEST_F(SpeechEngineManagerTest, CloudSwitchReleasesBothEnginesInOrder)
{
    neural->makeReady();
    whisper->makeReady();
    QCoro::waitFor(manager.switchEngine(SpeechEngineSelection::whisperRuntime, QStringLiteral("large")));
    calls.clear();
    QCoro::waitFor(manager.switchToCloudBackend());
    EXPECT_EQ(calls,
        (QStringList {"neural.unloadModels:backend_switch_to_cloud", "whisper.unload:backend_switch_to_cloud",
            "whisper.unloaded:backend_switch_to_cloud"}));
    EXPECT_EQ(&manager.currentEngine(), neural.get());
    EXPECT_FALSE(whisper->isInitialized());
    EXPECT_EQ(whisper->state(), SpeechEngineState::make(SpeechEngineState::Kind::idle));
}

TEST_F(SpeechEngineManagerTest, ShutdownReturnsAtOnceAndKeepsTheCurrentEngine)
{
    manager.shutdown();
    EXPECT_EQ(calls, QStringList {"whisper.shutdownForTermination"});
    EXPECT_EQ(&manager.currentEngine(), neural.get());
}

TEST_F(SpeechEngineManagerTest, OverlappingSwitchesRunInTurnAndTheLastAskedEndsCurrent)
{
    QList<SpeechRecognitionEngine *> published;
    auto subscription = manager.subscribeCurrentEngine(
        [&](SpeechRecognitionEngine *const &engine) { published.append(engine); });
    whisper->gate.hold();
    QCoro::Task<void> first
        = manager.switchEngine(SpeechEngineSelection::whisperRuntime, QStringLiteral("large"));
    QCoro::Task<void> second = manager.switchEngine(SpeechEngineSelection::neuralAudio, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, QStringList {"whisper.updateModelID:large"}) << "the second switch waits for the first";
    whisper->gate.releaseAll();
    QCoro::waitFor(std::move(first));
    whisper->gate.releaseAll();
    QCoro::waitFor(std::move(second));
    EXPECT_EQ(&manager.currentEngine(), neural.get());
    EXPECT_EQ(
        calls.indexOf("whisper.unload:engine_switch"), calls.indexOf("whisper.unloaded:model_switch") + 1);
    EXPECT_EQ(published, (QList<SpeechRecognitionEngine *> {neural.get(), whisper.get(), neural.get()}));
}

TEST_F(SpeechEngineManagerTest, RegistryHandsOutTheSameBackendsAndNoneForCloud)
{
    TranscriptionBackendRegistry registry(manager);
    EXPECT_EQ(registry.backend(TranscriptionBackendSelection::cloudDeepgramLive), nullptr);
    TranscriptionBackend *whisperBackend
        = registry.backend(TranscriptionBackendSelection::localWhisperRuntime);
    ASSERT_NE(whisperBackend, nullptr);
    EXPECT_EQ(whisperBackend, registry.backend(TranscriptionBackendSelection::localWhisperRuntime));
    EXPECT_EQ(whisperBackend->backendID(), "local_whisperruntime");
    EXPECT_EQ(
        registry.backend(TranscriptionBackendSelection::localNeuralAudio)->backendID(), "local_neural_audio");
    EXPECT_EQ(&whisperBackend->engineLock(), &whisper->transcriptionLock());
    EXPECT_EQ(dynamic_cast<MeetingAwareTranscriptionBackend *>(whisperBackend), nullptr);
}

TEST_F(SpeechEngineManagerTest, TranscriptionsOnOneEngineNeverOverlap)
{
    std::shared_ptr<FakeTranscriptionBackend> neuralBackend;
    std::shared_ptr<FakeTranscriptionBackend> whisperBackend;
    TranscriptionBackendRegistry registry(manager,
        {[&](NeuralAudioSpeechEngine &engine) {
             return neuralBackend = std::make_shared<FakeTranscriptionBackend>(
                        "local_neural_audio", engine.transcriptionLock());
         },
            [&](WhisperRuntimeEngine &engine) {
                return whisperBackend = std::make_shared<FakeTranscriptionBackend>(
                           "local_whisperruntime", engine.transcriptionLock());
            }});
    neuralBackend->gate.hold();
    whisperBackend->gate.hold();
    TranscriptionBackend &backend = *registry.backend(TranscriptionBackendSelection::localNeuralAudio);
    auto dictation = backend.transcribeCompletedSession({}, std::nullopt, {});
    auto file = backend.transcribeFile(QStringLiteral("/tmp/a.wav"), std::nullopt, {});
    auto other = registry.backend(TranscriptionBackendSelection::localWhisperRuntime)
                     ->transcribeFile("/tmp/b.wav", {}, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(neuralBackend->calls, 1) << "the file waits for the dictation on the same engine";
    EXPECT_EQ(whisperBackend->calls, 1) << "another engine is not held up";
    for (int round = 0; round < 3; ++round) {
        neuralBackend->gate.releaseAll();
        whisperBackend->gate.releaseAll();
        QCoreApplication::processEvents();
    }
    neuralBackend->gate.releaseAll();
    EXPECT_FALSE(QCoro::waitFor(std::move(dictation)));
    EXPECT_TRUE(QCoro::waitFor(std::move(file)));
    EXPECT_TRUE(QCoro::waitFor(std::move(other)));
    EXPECT_EQ(neuralBackend->calls, 2);
    EXPECT_EQ(neuralBackend->maxInFlight, 1);
}

} // namespace
} // namespace murmelo
